// Window main: its layouts, and showing and hiding it. The window commands and the tray
// call these.
#pragma once

#include <string_view>

#include "foundation/app_handle.h"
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

Result<Json> show_main_window(AppHandle& app);
Result<Json> hide_main_window(AppHandle& app);
Result<Json> apply_window_layout(AppHandle& app, const WindowLayout& layout);

}  // namespace galvorue
