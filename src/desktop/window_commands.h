// The window commands: layouts of window main, showing and hiding it, and opening
// pages of the web application in the default browser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/app_handle.h"
#include "foundation/dispatcher.h"
#include "util/json.h"
#include "util/result.h"

namespace galvorue {

inline constexpr std::string_view kMainWindowLabel = "main";

struct WindowLayout {
  double min_width, min_height, width, height;
};
inline constexpr WindowLayout kLoginLayout{400, 460, 520, 600};
inline constexpr WindowLayout kModalLayout{400, 440, 560, 640};
inline constexpr WindowLayout kWidgetLayout{360, 220, 520, 260};

// The web URL without its trailing slashes, then "/" and the path without its leading
// slashes when the path is not blank. Nothing is encoded: a path may carry a query.
std::string build_web_url(std::string_view web_url, const std::optional<std::string>& path);

Result<Json> open_web(AppHandle& app, std::string_view web_url, const std::optional<std::string>& path);
Result<Json> show_main_window(AppHandle& app);
Result<Json> hide_main_window(AppHandle& app);
Result<Json> apply_window_layout(AppHandle& app, const WindowLayout& layout);

// The command bodies; open_web is given the web application's URL by the caller.
Result<Json> open_web_command(const Args& args, AppHandle& app, std::string_view web_url);
Result<Json> show_main_window_command(const Args& args, CommandContext& ctx);
Result<Json> hide_main_window_command(const Args& args, CommandContext& ctx);
Result<Json> set_login_window_layout_command(const Args& args, CommandContext& ctx);
Result<Json> set_modal_window_layout_command(const Args& args, CommandContext& ctx);
Result<Json> set_widget_window_layout_command(const Args& args, CommandContext& ctx);

}  // namespace galvorue
