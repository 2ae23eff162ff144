/*
 * Thin command bodies that read named arguments from Args and pass them to the upload queue,
 * single upload and background upload functions. A missing or mistyped argument ends the command
 * with that argument's own error before any queue or upload work starts.
 */
#include "services/uploads/upload_command_bodies.h"

#include "services/uploads/background_upload.h"
#include "services/uploads/single_upload.h"
#include "services/uploads/upload_queue.h"

namespace galvorue {

Result<Json> list_upload_queue_command(const Args&, CommandContext& ctx) {
  return list_upload_queue(*ctx.state);
}

Result<Json> delete_upload_entry_command(const Args& args, CommandContext& ctx) {
  auto path = args.str("path");
  if (!path) return std::unexpected(path.error());
  // Both arguments are read before anything is removed, so a bad deleteFile leaves the sidecar and
  // the recording untouched.
  auto delete_file = args.boolean("deleteFile");
  if (!delete_file) return std::unexpected(delete_file.error());
  return delete_upload_entry(*ctx.state, *path, *delete_file);
}

Result<Json> upload_last_recording_background_command(const Args&, CommandContext& ctx,
                                                      const UploadDeps& deps) {
  return upload_last_recording_background(ctx, deps);
}

// upload_recording and retry_upload share this body, so both run the same confined, claimed upload
// of `path`.
Result<Json> upload_recording_command(const Args& args, CommandContext& ctx, const UploadDeps& deps) {
  auto path = args.str("path");
  if (!path) return std::unexpected(path.error());
  return upload_recording_core(ctx, *path, deps);
}

Result<Json> upload_last_recording_command(const Args&, CommandContext& ctx, const UploadDeps& deps) {
  return upload_last_recording(ctx, deps);
}

}  // namespace galvorue
