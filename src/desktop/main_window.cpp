/*
 * Finds window main by its label through the app handle and drives it through the window port:
 * showing then focusing it, hiding it, or applying one of the fixed layouts. Each function returns
 * an error when the window is absent. Each must run on the main thread, as the port requires.
 */
#include "desktop/main_window.h"

namespace galvorue {
namespace {

constexpr const char* kWindowNotFound = "Main window not found";

}  // namespace

Result<Json> show_main_window(AppHandle& app) {
  WindowPort* window = app.window(kMainWindowLabel);
  if (!window) return Err(kWindowNotFound);
  // Shown first, then focused; a show that fails stops before focusing, and each failure carries
  // its own message.
  if (auto shown = window->show(); !shown) return Err("Failed to show main window", shown.error());
  if (auto focused = window->set_focus(); !focused)
    return Err("Failed to focus main window", focused.error());
  return Json(true);
}

Result<Json> hide_main_window(AppHandle& app) {
  WindowPort* window = app.window(kMainWindowLabel);
  if (!window) return Err(kWindowNotFound);
  if (auto hidden = window->hide(); !hidden) return Err("Failed to hide main window", hidden.error());
  return Json(true);
}

Result<Json> apply_window_layout(AppHandle& app, const WindowLayout& layout) {
  WindowPort* window = app.window(kMainWindowLabel);
  if (!window) return Err(kWindowNotFound);
  // The minimum is set before the size, e.g. 360×220 then 520×260 for the widget layout; errors
  // from either pass through unwrapped.
  if (auto min = window->set_min_size(std::pair{layout.min_width, layout.min_height}); !min)
    return std::unexpected(min.error());
  if (auto size = window->set_size(layout.width, layout.height); !size) return std::unexpected(size.error());
  (void)window->center();  // a window that cannot be centred (Wayland) keeps its place
  return Json(nullptr);
}

}  // namespace galvorue
