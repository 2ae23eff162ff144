// The window commands: layouts of window main, showing and hiding it, and opening pages of
// the web application in the default browser. The command table binds each to its name.
#pragma once

#include <string_view>

#include "foundation/app_handle.h"
#include "foundation/dispatcher.h"

namespace galvorue {

// open_web is given the web application's URL by the caller.
Result<Json> open_web_command(const Args& args, AppHandle& app, std::string_view web_url);
Result<Json> show_main_window_command(const Args& args, CommandContext& ctx);
Result<Json> hide_main_window_command(const Args& args, CommandContext& ctx);
Result<Json> set_login_window_layout_command(const Args& args, CommandContext& ctx);
Result<Json> set_modal_window_layout_command(const Args& args, CommandContext& ctx);
Result<Json> set_widget_window_layout_command(const Args& args, CommandContext& ctx);

}  // namespace galvorue
