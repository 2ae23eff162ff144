#include "startup/window_events.h"

#include "desktop/main_window.h"
#include "foundation/backend_log.h"

namespace galvorue {

void on_close_requested(AppHandle& app, AppState& state, std::string_view label) {
  if (label != kMainWindowLabel) return;
  // A poisoned flag means the recording commands fail for good, so nothing could be
  // finished any more; refusing then would only trap the user.
  bool recording = state.is_recording.read_or(false);
  if (!recording) {
    app.request_exit(0);
    return;
  }
  app.emit("critical-banner", Json(kRecordingInProgressBanner));
  append_backend_log(log_line("WARN", "Close blocked while recording"));
}

}  // namespace galvorue
