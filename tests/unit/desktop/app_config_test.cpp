// The shipped configuration and grants, read from config/ as the build embeds them.
#include "desktop/app_config.h"

#include <gtest/gtest.h>

#include "support/fakes.h"
#include "util/panic.h"

namespace galvorue {
namespace {

using testing::read_text;

// Reads the three shipped files once, when constructed. Tests edit the public strings before
// calling sources().
struct ShippedConfig {
  std::string app = read_text(std::string(GALVORUE_SOURCE_DIR) + "/config/app.json");
  std::string capability = read_text(std::string(GALVORUE_SOURCE_DIR) + "/config/capabilities/main.json");
  std::string sets = read_text(std::string(GALVORUE_SOURCE_DIR) + "/config/permissions/defaults.json");
  ConfigSources sources() const { return {app, capability, sets}; }
};

TEST(AppConfig, ShippedConfigurationDescribesWindowMain) {
  ShippedConfig shipped;
  auto config = parse_app_config(shipped.sources());
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->product_name, "GalvoRue");
  EXPECT_EQ(config->version, "0.1.1");
  EXPECT_TRUE(config->identifier.ends_with(".galvorue-app"));
  const WindowConfig& w = config->main_window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "GalvoRue");
  // Width and height are the initial size; the last two values are the minimum size.
  EXPECT_EQ(std::tuple(w.width, w.height, w.min_width, w.min_height), std::tuple(520, 600, 360, 220));
  EXPECT_TRUE(w.center);
  EXPECT_EQ(config->deep_link_schemes, std::vector<std::string>{"galvorue"});
  // 91 matches the per-module grant counts in the access-list tests.
  EXPECT_EQ(config->acl.allowed().size(), 91u);
}

TEST(AppConfig, BrokenConfigurationIsRefused) {
  ShippedConfig shipped;
  struct Case {
    const char* name;
    std::string from, to;
    int which;  // 0 app, 1 capability
  };
  // Each row replaces the first occurrence of from with to in one file; the other files stay as
  // shipped.
  const Case cases[] = {
      {"version not semver", "\"0.1.1\"", "\"0.1\"", 0},
      {"no window main", "\"label\": \"main\"", "\"label\": \"other\"", 0},
      {"unknown permission set", "\"opener:default\"", "\"opener:everything\"", 1},
      {"not JSON", "{", "[", 0},
  };
  for (const auto& c : cases) {
    ShippedConfig broken;
    std::string& text = c.which == 0 ? broken.app : broken.capability;
    auto at = text.find(c.from);
    // Asserting the text was found keeps a row from passing only because nothing was edited.
    ASSERT_NE(at, std::string::npos) << c.name;
    text.replace(at, c.from.size(), c.to);
    EXPECT_FALSE(parse_app_config(broken.sources())) << c.name;
  }
}

TEST(AppConfig, BuildingTheContextFromABrokenConfigurationPanics) {
  // An empty table with an empty script hash is enough, because the broken configuration fails
  // first.
  AssetTable empty({}, "");
  ConfigSources broken{"{}", "{}", "{}"};
  // A broken configuration is not returned as an error here: building the context panics, and the
  // panic shows up as a PanicUnwind exception.
  EXPECT_THROW(build_generated_context(broken, empty, std::nullopt), PanicUnwind);
}

TEST(AppConfig, SemanticVersions) {
  for (const char* good : {"0.1.1", "1.0.0-beta.1", "10.20.30+build.5"}) EXPECT_TRUE(is_semver(good)) << good;
  // Leading zeros, a "v" prefix, a missing or fourth number part and the empty string are refused.
  for (const char* bad : {"0.1", "01.1.1", "v0.1.1", "0.1.1.0", ""}) EXPECT_FALSE(is_semver(bad)) << bad;
}

}  // namespace
}  // namespace galvorue
