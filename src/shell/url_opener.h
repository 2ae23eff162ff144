#pragma once

#include <string>

#include "util/result.h"

namespace galvorue {

// Opens the URL with the desktop's default handler for its scheme, through GIO and
// never through a shell; the error is GIO's message.
Status open_in_default_browser(const std::string& url);

}  // namespace galvorue
