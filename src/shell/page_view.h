// The web view of a window: the embedded page on its own scheme, the bridge script,
// the message channel and the navigation guard.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>

#include "desktop/app_config.h"
#include "desktop/bridge/event_registry.h"
#include "desktop/bridge/router.h"

namespace galvorue {

struct PageViewSetup {
  const AppConfig* config = nullptr;
  BridgeRouter* router = nullptr;
  EventRegistry* events = nullptr;
  std::string window_label;
  std::filesystem::path data_dir;
  std::filesystem::path cache_dir;
  bool automation = false;  // a WebDriver session may drive the view
};

// A new view (floating reference) that loads the embedded page. The setup must
// outlive the view.
WebKitWebView* create_page_view(const PageViewSetup* setup);

}  // namespace galvorue
