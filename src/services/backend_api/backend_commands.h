// The command bodies of the backend account and the web integration. Each takes the
// transport and time bounds it talks to the backend with; the command table binds them.
#pragma once

#include "foundation/dispatcher.h"
#include "services/backend_api/backend_call.h"

namespace galvorue {

Result<Json> set_backend_model_command(const Args& args, CommandContext& ctx, const BackendIo& io);
Result<Json> get_auto_send_to_transcription_command(const Args& args, CommandContext& ctx);
Result<Json> set_auto_send_to_transcription_command(const Args& args, CommandContext& ctx,
                                                    const BackendIo& io);
Result<Json> fetch_backend_settings_command(const Args& args, CommandContext& ctx, const BackendIo& io);
Result<Json> list_client_folders_command(const Args& args, CommandContext& ctx, const BackendIo& io);
Result<Json> create_recording_session_command(const Args& args, CommandContext& ctx, const BackendIo& io);
Result<Json> ack_desktop_handshake_command(const Args& args, CommandContext& ctx, const BackendIo& io);
Result<Json> push_desktop_recording_status_command(const Args& args, CommandContext& ctx,
                                                   const BackendIo& io);
Result<Json> start_web_authentication_session_command(const Args& args, CommandContext& ctx);

}  // namespace galvorue
