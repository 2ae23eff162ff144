// The system sign-in sheet does not exist on this platform; the front end then opens the browser.
#pragma once

#include <optional>
#include <string>

#include "util/json.h"
#include "util/result.h"

namespace galvorue {

inline constexpr const char* kWebAuthenticationUnavailableText =
    "ASWebAuthenticationSession is only available on macOS.";

Result<Json> start_web_authentication_session(const std::optional<std::string>& path);

}  // namespace galvorue
