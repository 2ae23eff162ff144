// The command bodies of the upload queue and the uploads. Those that upload take the pause
// between attempts, the client's limits and the clock; the command table binds each to its name.
#pragma once

#include "foundation/dispatcher.h"
#include "services/uploads/upload_deps.h"

namespace galvorue {

Result<Json> list_upload_queue_command(const Args& args, CommandContext& ctx);
Result<Json> delete_upload_entry_command(const Args& args, CommandContext& ctx);
Result<Json> upload_last_recording_background_command(const Args& args, CommandContext& ctx,
                                                      const UploadDeps& deps);
// upload_recording and retry_upload: the same upload of the recording at `path`.
Result<Json> upload_recording_command(const Args& args, CommandContext& ctx, const UploadDeps& deps);
Result<Json> upload_last_recording_command(const Args& args, CommandContext& ctx, const UploadDeps& deps);

}  // namespace galvorue
