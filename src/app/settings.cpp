/*
 * Resolves settings in three layers: the environment, then values fixed in the build, then a
 * constant fallback. Environment text that is not valid UTF-8 counts as unset.
 */
#include "app/settings.h"

#include "build_config.h"
#include "util/text.h"

namespace galvorue {

BuiltinSettings BuiltinSettings::from_build() {
  return BuiltinSettings{build_config::kBuiltinBackendUrl, build_config::kBuiltinWebUrl,
                         build_config::kSecondWebUrl, build_config::kBuiltinAgePublicKey};
}

std::string builtin_web_url(const BuiltinSettings& builtin) {
  // A blank web URL falls back to the backend URL, which may itself be blank.
  return is_blank(builtin.web_url) ? builtin.backend_url : builtin.web_url;
}

std::optional<std::string> env_text(const Env& env, std::string_view name) {
  auto v = env.get(name);
  if (!v || !is_valid_utf8(*v)) return std::nullopt;
  return v;
}

std::string env_setting(const Env& env, std::string_view name, const std::optional<std::string>& builtin,
                        std::string_view fallback) {
  // A variable set to whitespace only is skipped, so it cannot blank out the built-in value or the
  // fallback.
  if (auto v = env_text(env, name); v && !is_blank(*v)) return *v;
  if (builtin && !is_blank(*builtin)) return *builtin;
  return std::string(fallback);
}

}  // namespace galvorue
