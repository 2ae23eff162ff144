// Settings from the environment, else from the build, else a fallback.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/env.h"

namespace galvorue {

// Values fixed when the program was built; blank means not set.
struct BuiltinSettings {
  std::string backend_url;
  std::string web_url;
  std::string second_web_url;
  std::string age_public_key;

  static BuiltinSettings from_build();
};

// The build's web URL; a build that sets only its backend URL serves the web application
// from that same address. Blank when the build sets neither.
std::string builtin_web_url(const BuiltinSettings& builtin);

inline constexpr const char* kLocalBackendFallback = "http://127.0.0.1:8080";
inline constexpr const char* kBuiltinUploadPath = "/api/upload";
inline constexpr const char* kUploadPathFallback = "/transcriptions/upload";
inline constexpr const char* kDefaultModel = "SOAP";

// A set, valid-UTF-8, non-blank variable wins, untrimmed; else a non-blank built-in
// value, untrimmed; else the fallback unchanged.
std::string env_setting(const Env& env, std::string_view name, const std::optional<std::string>& builtin,
                        std::string_view fallback);

// The variable's value when set and valid UTF-8; anything else counts as not set.
std::optional<std::string> env_text(const Env& env, std::string_view name);

}  // namespace galvorue
