// WebDriver automation of window main (test builds with `--automation` only): the
// session that WebKitWebDriver opens is handed the page view that start-up created.
#pragma once

#include <webkit2/webkit2.h>

namespace galvorue {

// Allows automation on the context; the first browsing context a session asks for is
// `view`, which must have been built controlled by automation.
void allow_automation(WebKitWebContext* context, WebKitWebView* view);

}  // namespace galvorue
