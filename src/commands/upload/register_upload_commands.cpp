/*
 * Registers the recordings and upload commands. The listing commands read the folder of the
 * current recordings scope at call time, so after a sign-in or sign-out they show the new folder.
 * The upload commands capture the UploadDeps given at registration. upload_recording, retry_upload
 * and upload_last_recording are async rows; the rest are sync.
 */
#include "commands/upload/register_upload_commands.h"

#include "app/scope.h"
#include "commands/upload/background_upload.h"
#include "commands/upload/log_and_folder.h"
#include "commands/upload/queue_commands.h"
#include "commands/upload/upload_commands.h"
#include "lib/backend_log.h"
#include "services/recordings_index/recordings_listing.h"

namespace galvorue {
namespace {

// Turns a listing into a JSON array of rows, or passes its error through; an empty listing gives
// [].
Result<Json> rows_as_json(const Result<std::vector<RecordingIndexEntry>>& rows) {
  if (!rows) return std::unexpected(rows.error());
  Json array = Json::array();
  for (const auto& row : *rows) array.push_back(to_json(row));
  return array;
}

}  // namespace

void register_upload_commands(Dispatcher& d, UploadDeps deps) {
  d.add_sync("get_recordings_dir", [](const Args&, CommandContext& ctx) -> Result<Json> {
    return Json(recordings_dir_text(*ctx.state));
  });
  d.add_sync("list_recordings", [](const Args&, CommandContext& ctx) -> Result<Json> {
    return rows_as_json(list_recordings(current_recordings_dir(*ctx.state)));
  });
  d.add_sync("list_upload_queue",
             [](const Args&, CommandContext& ctx) -> Result<Json> { return list_upload_queue(*ctx.state); });
  d.add_sync("delete_upload_entry", [](const Args& args, CommandContext& ctx) -> Result<Json> {
    auto path = args.str("path");
    if (!path) return std::unexpected(path.error());
    auto delete_file = args.boolean("deleteFile");
    if (!delete_file) return std::unexpected(delete_file.error());
    return delete_upload_entry(*ctx.state, *path, *delete_file);
  });
  d.add_sync("get_backend_log_tail", [](const Args& args, CommandContext&) -> Result<Json> {
    auto max_lines = args.opt_u32("maxLines");
    if (!max_lines) return std::unexpected(max_lines.error());
    // maxLines is optional and is passed on as an optional; how an absent value is handled is up
    // to backend_log_tail.
    auto tail = backend_log_tail(backend_log_path(), *max_lines);
    if (!tail) return std::unexpected(tail.error());
    return Json(*tail);
  });
  d.add_sync("upload_last_recording_background", [deps](const Args&, CommandContext& ctx) -> Result<Json> {
    return upload_last_recording_background(ctx, deps);
  });
  // upload_recording and retry_upload share one handler, so a retry is the same upload of the
  // given path.
  for (const char* name : {"upload_recording", "retry_upload"}) {
    d.add_async(name, [deps](const Args& args, CommandContext& ctx) -> Result<Json> {
      auto path = args.str("path");
      if (!path) return std::unexpected(path.error());
      return upload_recording_core(ctx, *path, deps);
    });
  }
  d.add_async("upload_last_recording", [deps](const Args&, CommandContext& ctx) -> Result<Json> {
    return upload_last_recording(ctx, deps);
  });
}

}  // namespace galvorue
