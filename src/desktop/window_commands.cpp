#include "desktop/window_commands.h"

#include "util/text.h"

namespace galvorue {
namespace {

constexpr const char* kWindowNotFound = "Main window not found";

}  // namespace

std::string build_web_url(std::string_view web_url, const std::optional<std::string>& path) {
  std::string url(strip_trailing(web_url, '/'));
  if (path && !is_blank(*path)) {
    url += "/";
    url += strip_leading(*path, '/');
  }
  return url;
}

Result<Json> open_web(AppHandle& app, std::string_view web_url, const std::optional<std::string>& path) {
  if (auto opened = app.open_url(build_web_url(web_url, path)); !opened)
    return Err("Failed to open URL", opened.error());
  return Json(true);
}

Result<Json> show_main_window(AppHandle& app) {
  WindowPort* window = app.window(kMainWindowLabel);
  if (!window) return Err(kWindowNotFound);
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
  if (auto min = window->set_min_size(std::pair{layout.min_width, layout.min_height}); !min)
    return std::unexpected(min.error());
  if (auto size = window->set_size(layout.width, layout.height); !size) return std::unexpected(size.error());
  (void)window->center();  // a window that cannot be centred (Wayland) keeps its place
  return Json(nullptr);
}

Result<Json> open_web_command(const Args& args, AppHandle& app, std::string_view web_url) {
  auto path = args.opt_str("path");
  if (!path) return std::unexpected(path.error());
  return open_web(app, web_url, *path);
}

Result<Json> show_main_window_command(const Args&, CommandContext& ctx) { return show_main_window(*ctx.app); }

Result<Json> hide_main_window_command(const Args&, CommandContext& ctx) { return hide_main_window(*ctx.app); }

Result<Json> set_login_window_layout_command(const Args&, CommandContext& ctx) {
  return apply_window_layout(*ctx.app, kLoginLayout);
}

Result<Json> set_modal_window_layout_command(const Args&, CommandContext& ctx) {
  return apply_window_layout(*ctx.app, kModalLayout);
}

Result<Json> set_widget_window_layout_command(const Args&, CommandContext& ctx) {
  return apply_window_layout(*ctx.app, kWidgetLayout);
}

}  // namespace galvorue
