// The application context: everything the shell needs to set the application up,
// fixed when the program is built (config/ and the front end's build output) and
// turned into one value once at start-up, on the context thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/asset_table.h"
#include "desktop/bridge/acl.h"
#include "foundation/app_handle.h"
#include "util/result.h"

namespace galvorue {

struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool center = false;
  bool resizable = true;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string dev_url;
  WindowConfig main_window;
  std::vector<std::string> deep_link_schemes;
  Acl acl;
  std::optional<Rgba32Icon> default_window_icon;
  const AssetTable* assets = nullptr;
};

// The three configuration texts as the build embedded them.
struct ConfigSources {
  std::string_view app_json;
  std::string_view capability_json;
  std::string_view permission_sets_json;
};

// Reads and checks the configuration: the version must be a semantic version, the
// window "main" must be declared, the capability must resolve.
Result<AppConfig> parse_app_config(const ConfigSources& sources);

// The context for the framework. A configuration that does not parse is a panic: the
// start ends with exit code 101 before any window exists.
AppConfig build_generated_context(const ConfigSources& sources, const AssetTable& assets,
                                  std::optional<Rgba32Icon> default_window_icon);

bool is_semver(std::string_view version);

}  // namespace galvorue
