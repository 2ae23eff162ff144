// The command rows of the backend account and web integration.
#pragma once

#include "commands/backend_call.h"
#include "lib/dispatcher.h"

namespace galvorue {

// Registers set_backend_model, get/set_auto_send_to_transcription, fetch_backend_settings,
// list_client_folders, create_recording_session, ack_desktop_handshake,
// push_desktop_recording_status and start_web_authentication_session.
void register_backend_commands(Dispatcher& dispatcher);

// The same rows over the given transport and time bounds (tests).
void register_backend_commands(Dispatcher& dispatcher, BackendIo io);

}  // namespace galvorue
