/*
 * Checks env_setting's precedence: a usable environment value wins, then a usable built-in, then
 * the fallback. Blank values, including a Unicode blank character, and invalid UTF-8 count as
 * unset. Values that are used are returned untrimmed.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

namespace galvorue {
namespace {

TEST(EnvSetting, EnvironmentThenBuiltInThenFallback) {
  struct Case {
    const char* name;
    std::optional<std::string> env;
    std::optional<std::string> builtin;
    std::string expected;
  } cases[] = {
      {"unset, no builtin", std::nullopt, std::nullopt, "fallback"},
      {"unset, builtin", std::nullopt, "https://b.example", "https://b.example"},
      {"blank env uses builtin", "  \t", "https://b.example", "https://b.example"},
      {"padded env kept untrimmed", "  https://e.example ", "https://b.example", "  https://e.example "},
      {"blank builtin uses fallback", std::nullopt, " ", "fallback"},
      {"padded builtin kept untrimmed", std::nullopt, " https://b ", " https://b "},
      {"invalid UTF-8 counts as unset", std::string("http://\xFF"), "https://b.example", "https://b.example"},
      {"unicode-blank env", "\xE3\x80\x80", std::nullopt, "fallback"},
  };
  for (const auto& c : cases) {
    MapEnv env;
    if (c.env) env.set("GALVORUE_BACKEND_URL", *c.env);
    // A fresh MapEnv per row means only this row's value is set.
    EXPECT_EQ(env_setting(env, "GALVORUE_BACKEND_URL", c.builtin, "fallback"), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace galvorue
