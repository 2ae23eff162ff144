#include "services/recorder/finalize_recording.h"

#include "foundation/backend_log.h"
#include "services/library/upload_sidecar.h"
#include "services/recorder/recordings_in_flight.h"

namespace galvorue {
namespace {

SidecarMetadata metadata_of(const RecordingContext& context, std::optional<double> duration_minutes) {
  SidecarMetadata m;
  if (duration_minutes && *duration_minutes > 0) m.duration_minutes = duration_minutes;
  m.session_id = context.session_id;
  m.patient_folder_id = context.patient_folder_id;
  m.patient_folder_name = context.patient_folder_name;
  m.return_url = context.return_url;
  m.note_type = context.note_type;
  return m;
}

// Without its sidecar the recording would never reach the upload queue, so the user is
// told at once; the answer stays null, as the recording itself is saved.
void report_unlisted_recording(AppHandle& app, const std::string& path, const std::string& error) {
  std::string text =
      "The recording was saved, but its upload entry could not be written (" + path + "): " + error;
  append_backend_log(log_line("ERROR", text));
  app.emit("critical-banner", Json(text));
}

}  // namespace

Result<Json> finalize_recording(AppState& state, AppHandle& app, const std::string& path,
                                std::optional<double> duration_minutes) {
  if (!recordings_in_flight().was_saved(path)) return Err("Not a recording saved by this app", path);
  state.last_recording_path.set_if_ok(std::filesystem::path(path));
  std::optional<std::string> key_id = state.key_id;
  // The context the recording was made under, not the one set since for the next.
  auto context = recordings_in_flight().saved_context(path);
  if (!context) return std::unexpected(context.error());
  std::optional<SidecarMetadata> metadata;
  if (*context) metadata = metadata_of(**context, duration_minutes);
  if (auto sidecar = ensure_upload_sidecar(path, key_id, metadata); !sidecar)
    report_unlisted_recording(app, path, sidecar.error());
  return Json(nullptr);
}

}  // namespace galvorue
