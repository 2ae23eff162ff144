#include "services/uploads/upload_queue.h"

#include "app/scope.h"
#include "services/library/recording_path_guard.h"
#include "services/library/upload_sidecar.h"
#include "services/recorder/recording_sidecar.h"
#include "services/uploads/single_upload.h"
#include "util/text.h"

namespace galvorue {

Result<Json> list_upload_queue(const AppState& state) {
  // The page polls this list: a sidecar that could not be written earlier is written now
  // that the disk may have room again, and so shows in the list it reads.
  write_pending_sidecars(state);
  auto folder = current_recordings_dir(state);
  auto entries = list_upload_sidecars(folder);
  if (!entries) return std::unexpected(entries.error());
  Json items = Json::array();
  for (const auto& entry : *entries) {
    // An uploaded entry stays only while it says why its recording is still on disk.
    if (entry.status == UploadStatus::kUploaded && !entry.last_error) continue;
    Json item = sidecar_to_json(entry);
    item["recording_path"] = lossy_utf8(resolve_recording_path(entry.recording_path, folder).string());
    items.push_back(std::move(item));
  }
  return items;
}

Result<Json> delete_upload_entry(const AppState& state, const std::string& path, bool delete_file) {
  auto recording = confine_to_recordings_dir(path, current_recordings_dir(state), kInvalidRecordingFileName);
  if (!recording) return std::unexpected(recording.error());
  if (delete_file && is_being_recorded(state, *recording)) return Err(kStillRecordingDeleteText);
  if (auto removed = delete_upload_sidecar(*recording, delete_file); !removed)
    return std::unexpected(removed.error());
  return Json(true);
}

}  // namespace galvorue
