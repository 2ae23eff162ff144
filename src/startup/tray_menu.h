// The tray icon's menu: bring the window back, open the web account settings, start and
// finish a recording without the window, and quit unless a recording runs.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "foundation/dispatcher.h"
#include "foundation/tray_port.h"
#include "services/recorder/recorder_services.h"
#include "util/threads.h"

namespace galvorue {

inline constexpr const char* kNoWindowIconText = "default_window_icon() is missing; cannot build tray icon";
inline constexpr const char* kAccountSettingsPath = "/dashboard/settings";

// The items, top to bottom.
std::vector<TrayMenuItem> tray_menu_items();

// Shows the icon with its menu; each click reaches `on_item`. Fails only without a
// window icon or when the tray itself cannot be built.
Status build_tray(AppHandle& app, TrayPort& tray, std::function<void(std::string_view id)> on_item);

// How a finished recording's finisher thread is started; replaced in tests.
ThreadStarter default_thread_starter();

// One click on a menu item, on the main thread.
void on_tray_menu_event(const CommandContext& ctx, std::string_view id, RecorderServices& services,
                        const ThreadStarter& start_thread = default_thread_starter());

}  // namespace galvorue
