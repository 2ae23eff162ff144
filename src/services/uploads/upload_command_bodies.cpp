#include "services/uploads/upload_command_bodies.h"

#include "app/scope.h"
#include "foundation/backend_log.h"
#include "services/recordings_index/recordings_listing.h"
#include "services/uploads/background_upload.h"
#include "services/uploads/log_and_folder.h"
#include "services/uploads/single_upload.h"
#include "services/uploads/upload_queue.h"

namespace galvorue {
namespace {

Result<Json> rows_as_json(const Result<std::vector<RecordingIndexEntry>>& rows) {
  if (!rows) return std::unexpected(rows.error());
  Json array = Json::array();
  for (const auto& row : *rows) array.push_back(to_json(row));
  return array;
}

}  // namespace

Result<Json> get_recordings_dir_command(const Args&, CommandContext& ctx) {
  return Json(recordings_dir_text(*ctx.state));
}

Result<Json> list_recordings_command(const Args&, CommandContext& ctx) {
  return rows_as_json(list_recordings(current_recordings_dir(*ctx.state)));
}

Result<Json> list_upload_queue_command(const Args&, CommandContext& ctx) {
  return list_upload_queue(*ctx.state);
}

Result<Json> delete_upload_entry_command(const Args& args, CommandContext& ctx) {
  auto path = args.str("path");
  if (!path) return std::unexpected(path.error());
  auto delete_file = args.boolean("deleteFile");
  if (!delete_file) return std::unexpected(delete_file.error());
  return delete_upload_entry(*ctx.state, *path, *delete_file);
}

Result<Json> get_backend_log_tail_command(const Args& args, CommandContext&) {
  auto max_lines = args.opt_u32("maxLines");
  if (!max_lines) return std::unexpected(max_lines.error());
  auto tail = backend_log_tail(backend_log_path(), *max_lines);
  if (!tail) return std::unexpected(tail.error());
  return Json(*tail);
}

Result<Json> upload_last_recording_background_command(const Args&, CommandContext& ctx,
                                                      const UploadDeps& deps) {
  return upload_last_recording_background(ctx, deps);
}

Result<Json> upload_recording_command(const Args& args, CommandContext& ctx, const UploadDeps& deps) {
  auto path = args.str("path");
  if (!path) return std::unexpected(path.error());
  return upload_recording_core(ctx, *path, deps);
}

Result<Json> upload_last_recording_command(const Args&, CommandContext& ctx, const UploadDeps& deps) {
  return upload_last_recording(ctx, deps);
}

}  // namespace galvorue
