// The window commands: layouts of window main, showing and hiding it, and opening
// pages of the web application in the default browser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/app_handle.h"
#include "lib/dispatcher.h"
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

void register_window_commands(Dispatcher& dispatcher);

}  // namespace galvorue
