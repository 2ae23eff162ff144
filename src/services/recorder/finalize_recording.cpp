#include "services/recorder/finalize_recording.h"

#include "services/recorder/recording_sidecar.h"
#include "services/recorder/recordings_in_flight.h"

namespace galvorue {

Result<Json> finalize_recording(AppState& state, AppHandle& app, const std::string& path,
                                std::optional<double> duration_minutes) {
  if (!recordings_in_flight().was_saved(path)) return Err("Not a recording saved by this app", path);
  state.last_recording_path.set_if_ok(std::filesystem::path(path));
  // The context the recording was made under, not the one set since for the next.
  auto context = recordings_in_flight().saved_context(path);
  if (!context) return std::unexpected(context.error());
  // Usually the finisher wrote it already, and it is left as it is.
  write_or_keep_sidecar(state, app, PendingSidecar{path, state.key_id, *context, duration_minutes, {}});
  return Json(nullptr);
}

}  // namespace galvorue
