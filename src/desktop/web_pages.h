// Pages of the web application, opened in the default browser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/app_handle.h"
#include "util/json.h"
#include "util/result.h"

namespace galvorue {

// The web URL without its trailing slashes, then "/" and the path without its leading
// slashes when the path is not blank. Nothing is encoded: a path may carry a query.
std::string build_web_url(std::string_view web_url, const std::optional<std::string>& path);

Result<Json> open_web(AppHandle& app, std::string_view web_url, const std::optional<std::string>& path);

}  // namespace galvorue
