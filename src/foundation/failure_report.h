// Failures that have no caller to pass them to and nothing on the page to show them.
#pragma once

#include <string_view>

namespace galvorue {

// "[GalvoRue] <text>" on standard error and an ERROR line in backend.log.
void report_failure(std::string_view text);

}  // namespace galvorue
