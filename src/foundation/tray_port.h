// The tray icon as the core builds it: an icon, a fixed menu and one handler for its items.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_handle.h"
#include "util/result.h"

namespace galvorue {

struct TrayMenuItem {
  std::string id;
  std::string text;
};

struct TraySpec {
  Rgba32Icon icon;
  std::vector<TrayMenuItem> items;  // top to bottom, all enabled, no accelerators
  // Called on the main thread with the id of the clicked item.
  std::function<void(std::string_view id)> on_item;
};

class TrayPort {
 public:
  virtual ~TrayPort() = default;
  // Shows the icon with its menu for the life of the process. A desktop without a
  // tray host shows nothing, which is not an error.
  virtual Status show(TraySpec spec) = 0;
};

// The desktop's tray (a StatusNotifierItem); the icon is written as a PNG into
// `icon_dir`, a private folder. Defined by the shell.
std::unique_ptr<TrayPort> make_tray_indicator(std::filesystem::path icon_dir);

}  // namespace galvorue
