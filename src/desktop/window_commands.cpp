/*
 * Adapts the window and web-page functions to the command signature. Only open_web_command reads
 * an argument; the others forward to show_main_window, hide_main_window or apply_window_layout
 * with a fixed layout.
 */
#include "desktop/window_commands.h"

#include "desktop/main_window.h"
#include "desktop/web_pages.h"

namespace galvorue {

// An absent or null "path" opens the web URL itself; a path that is not a string is an argument
// error, and then nothing opens.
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
