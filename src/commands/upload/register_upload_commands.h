#pragma once

#include "commands/upload/upload_deps.h"
#include "lib/dispatcher.h"

namespace galvorue {

// The recordings and upload commands: get_recordings_dir, list_recordings,
// list_upload_queue, delete_upload_entry, get_backend_log_tail,
// upload_last_recording_background, upload_recording, retry_upload, upload_last_recording.
void register_upload_commands(Dispatcher& dispatcher, UploadDeps deps = {});

}  // namespace galvorue
