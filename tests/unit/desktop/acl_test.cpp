/*
 * Checks the access list resolved from the shipped capability and permission-set files: how many
 * commands each module is granted, which calls and callers pass check_command, which URLs
 * check_open_url allows, and that glob '*' matches across slashes.
 */
#include "desktop/bridge/acl.h"

#include <gtest/gtest.h>

#include "support/fakes.h"
#include "util/json.h"

namespace galvorue {
namespace {

// Reads the shipped JSON from the source tree. A resolve failure is reported with its message but
// still dereferenced, so the test then stops at that point.
Acl shipped_acl() {
  auto capability =
      parse_strict(testing::read_text(std::string(GALVORUE_SOURCE_DIR) + "/config/capabilities/main.json"));
  auto sets = parse_strict(
      testing::read_text(std::string(GALVORUE_SOURCE_DIR) + "/config/permissions/defaults.json"));
  auto acl = Acl::resolve(*capability, *sets);
  EXPECT_TRUE(acl) << acl.error();
  return *acl;
}

// The caller from the window labelled "main" on the app's own origin; the bool is that origin
// flag.
const CallerInfo kMain{"main", true};

TEST(Acl, ResolvesTheDefaultSetsPerModule) {
  Acl acl = shipped_acl();
  std::map<std::string, int> per_module;
  // Takes the text between the 7-character "plugin:" prefix and '|', so "plugin:window|title"
  // counts under "window". The counts add up to 91 grants.
  for (const auto& name : acl.allowed()) per_module[name.substr(7, name.find('|') - 7)]++;
  const std::map<std::string, int> expected{{"app", 7},   {"deep-link", 1}, {"event", 4},  {"image", 5},
                                            {"menu", 22}, {"opener", 2},    {"path", 8},   {"resources", 1},
                                            {"tray", 11}, {"webview", 4},   {"window", 26}};
  EXPECT_EQ(per_module, expected);
  EXPECT_EQ(acl.url_allow(), (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST(Acl, GrantsAndRefusals) {
  Acl acl = shipped_acl();
  struct Case {
    const char* command;
    CallerInfo caller;
    bool allowed;
  };
  // Commands match exactly: no case folding and no trimming. A grant also needs the window label
  // "main" and the app origin, and any one of these failing refuses the call.
  const Case cases[] = {
      {"plugin:event|listen", kMain, true},
      {"plugin:event|unlisten", kMain, true},
      {"plugin:deep-link|get_current", kMain, true},
      {"plugin:window|title", kMain, true},
      {"plugin:window|title", {"other", true}, false},
      {"plugin:window|title", {"main", false}, false},  // a page of another origin
      {"plugin:window|set_size", kMain, false},
      {"plugin:window|close", kMain, false},
      {"plugin:opener|open_path", kMain, false},
      {"plugin:deep-link|register", kMain, false},
      {"plugin:app|default_window_icon", kMain, false},
      {"plugin:event|LISTEN", kMain, false},
      {"plugin:event|listen ", kMain, false},
  };
  for (const auto& c : cases) {
    auto result = acl.check_command(c.command, c.caller);
    EXPECT_EQ(bool(result), c.allowed) << c.command << " from " << c.caller.window_label;
    if (!result) EXPECT_EQ(result.error(), std::string("Command ") + c.command + " not allowed by ACL");
  }
}

// The URL must match one of the allowed patterns exactly. An upper-case scheme or a leading space
// is refused, as are schemes outside the list such as file and the app's own deep-link scheme.
TEST(Acl, OpenerUrlScope) {
  Acl acl = shipped_acl();
  for (const char* url :
       {"https://example.com/a/b?c=d", "http://127.0.0.1:3000/", "mailto:a@b.c", "tel:+123"})
    EXPECT_TRUE(acl.check_open_url(url)) << url;
  for (const char* url : {"file:///etc/passwd", "ftp://example.com/", "javascript:alert(1)",
                          "HTTPS://example.com", " https://example.com", "galvorue://auth"}) {
    auto refused = acl.check_open_url(url);
    ASSERT_FALSE(refused) << url;
    EXPECT_EQ(refused.error(), std::string("Not allowed to open url ") + url);
  }
}

// '*' matches any characters including '/', and a pattern without '*' must equal the whole text.
TEST(Acl, GlobStarCrossesSlashes) {
  EXPECT_TRUE(glob_matches("https://*", "https://a/b/c"));
  EXPECT_TRUE(glob_matches("main", "main"));
  EXPECT_FALSE(glob_matches("main", "main2"));
}

}  // namespace
}  // namespace galvorue
