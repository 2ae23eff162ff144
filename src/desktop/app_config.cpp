/*
 * Turns the three embedded configuration texts into one AppConfig. Each text must parse as a JSON
 * object. Then the version is checked as a semantic version, the window labelled main is read, the
 * deep-link schemes are read, and the capability is resolved against the permission sets into an
 * Acl. Any failure gives an error that names the invalid part; build_generated_context turns that
 * error into a panic and attaches the asset table and window icon.
 */
#include "desktop/app_config.h"

#include <regex>

#include "util/panic.h"

namespace galvorue {
namespace {

Result<Json> parse_named(std::string_view text, std::string_view what) {
  auto parsed = parse_strict(text);
  if (!parsed) return Err("Invalid " + std::string(what), parsed.error());
  if (!parsed->is_object()) return Err("Invalid " + std::string(what), "not an object");
  return parsed;
}

Result<WindowConfig> read_window(const Json& window) {
  try {
    WindowConfig w;
    w.label = window.at("label").get<std::string>();
    // url, the minimum sizes, center and resizable have defaults. label, title, width and height
    // are required: a missing or mistyped one throws and becomes the error below.
    w.url = window.value("url", std::string("index.html"));
    w.title = window.at("title").get<std::string>();
    w.width = window.at("width").get<int>();
    w.height = window.at("height").get<int>();
    w.min_width = window.value("minWidth", 0);
    w.min_height = window.value("minHeight", 0);
    w.center = window.value("center", false);
    w.resizable = window.value("resizable", true);
    return w;
  } catch (const Json::exception& e) {
    return Err("Invalid window configuration", e.what());
  }
}

Result<WindowConfig> find_main_window(const Json& app) {
  // A missing app or windows key gives an empty list, which ends in the not-declared error.
  const Json windows = app.value("app", Json::object()).value("windows", Json::array());
  for (const auto& window : windows) {
    // The first object labelled main is used. Later duplicates are ignored, and entries that are
    // not objects are skipped.
    if (window.is_object() && window.value("label", std::string()) == "main") return read_window(window);
  }
  return Err("Invalid application configuration", "window main is not declared");
}

Result<std::vector<std::string>> read_schemes(const Json& app) {
  try {
    // Every key on this path is required; a missing key or a scheme that is not text throws and is
    // reported as a deep-link error.
    return app.at("plugins").at("deep-link").at("desktop").at("schemes").get<std::vector<std::string>>();
  } catch (const Json::exception& e) {
    return Err("Invalid deep-link configuration", e.what());
  }
}

}  // namespace

bool is_semver(std::string_view version) {
  static const std::regex pattern(
      R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(-[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?(\+[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?$)");
  return std::regex_match(version.begin(), version.end(), pattern);
}

Result<AppConfig> parse_app_config(const ConfigSources& sources) {
  const Json app = TRY(parse_named(sources.app_json, "application configuration"));
  const Json capability = TRY(parse_named(sources.capability_json, "capability"));
  const Json sets = TRY(parse_named(sources.permission_sets_json, "permission sets"));

  AppConfig config;
  config.product_name = app.value("productName", std::string());
  config.version = app.value("version", std::string());
  config.identifier = app.value("identifier", std::string());
  config.dev_url = app.value("build", Json::object()).value("devUrl", std::string());
  // A missing version reads as empty text and fails this check.
  if (!is_semver(config.version))
    return Err("Invalid application configuration",
               "version " + config.version + " is not a semantic version");
  config.main_window = TRY(find_main_window(app));
  config.deep_link_schemes = TRY(read_schemes(app));
  config.acl = TRY(Acl::resolve(capability, sets));
  return config;
}

AppConfig build_generated_context(const ConfigSources& sources, const AssetTable& assets,
                                  std::optional<Rgba32Icon> default_window_icon) {
  auto config = parse_app_config(sources);
  if (!config) panic("Failed to build the application context: " + config.error());
  // Stores only the address of assets, so the table must outlive the returned config.
  config->assets = &assets;
  config->default_window_icon = std::move(default_window_icon);
  return std::move(*config);
}

}  // namespace galvorue
