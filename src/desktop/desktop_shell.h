// The desktop shell as start-up drives it: the display, window main with the page,
// and the event loop. Implemented on GTK/WebKit in src/shell; the core only sees this.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "desktop/app_config.h"
#include "desktop/bridge/event_registry.h"
#include "desktop/bridge/framework_commands.h"
#include "desktop/bridge/router.h"
#include "foundation/app_handle.h"
#include "util/result.h"

namespace galvorue {

struct MainWindowOptions {
  std::filesystem::path web_data_dir;  // the page's local storage persists here
  std::filesystem::path web_cache_dir;
  std::function<void(std::string_view label)> on_close_requested;
  bool automation = false;  // `--automation` in a build that allows it
};

class DesktopShell : public AppHandle {
 public:
  // Connects to the display; an error when there is none. Takes the toolkit's own
  // options out of argv.
  virtual Status open_display(int& argc, char**& argv) = 0;
  // Creates window main from the configuration and loads the embedded page; the
  // page's calls go through the router.
  virtual Status create_main_window(const AppConfig& config, BridgeRouter& router,
                                    MainWindowOptions options) = 0;
  // Runs the event loop, calling ready once from its first iteration, until an exit is
  // requested; returns the exit code asked for.
  virtual int run_event_loop(std::function<void()> ready) = 0;

  virtual EventRegistry& events() = 0;
  virtual CurrentDeepLinks current_deep_links() = 0;
};

// The GTK/WebKit shell; defined by the shell library.
std::shared_ptr<DesktopShell> make_desktop_shell();

// The application context from what the build embedded (configuration, asset table,
// window icon); panics when the configuration does not parse. Defined by the shell library.
AppConfig build_embedded_context();

}  // namespace galvorue
