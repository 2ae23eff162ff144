#include "services/recorder/finalize_recording.h"

#include "foundation/backend_log.h"
#include "services/recorder/recording_sidecar.h"
#include "services/recorder/recordings_in_flight.h"

namespace galvorue {
namespace {

// Without its sidecar the recording is not in the upload queue until a later try writes
// it, so the user is told at once; the answer stays null, as the recording itself is saved.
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
  // The context the recording was made under, not the one set since for the next.
  auto context = recordings_in_flight().saved_context(path);
  if (!context) return std::unexpected(context.error());
  PendingSidecar sidecar{path, state.key_id, *context, duration_minutes, {}};
  auto written = write_recording_sidecar(sidecar);
  if (written) {
    drop_pending_sidecar(state, path);
    return Json(nullptr);
  }
  report_unlisted_recording(app, path, written.error());
  sidecar.last_error = written.error();
  keep_sidecar_pending(state, std::move(sidecar));
  return Json(nullptr);
}

}  // namespace galvorue
