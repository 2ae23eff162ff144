// The shell's own page-facing commands ("plugin:{module}|{command}") that the page
// or the grants need: event listening and emitting, the deep-link service's current
// link, the URL opener within its scope, and a few constants. Every other granted
// command answers that this shell does not implement it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/app_config.h"
#include "desktop/bridge/acl.h"
#include "desktop/bridge/event_registry.h"
#include "foundation/app_handle.h"
#include "foundation/current_deep_link.h"
#include "util/cell.h"
#include "util/json.h"
#include "util/result.h"

namespace galvorue {

struct FrameworkContext {
  const AppConfig* config = nullptr;
  AppHandle* app = nullptr;
  EventRegistry* events = nullptr;
  CurrentDeepLinks current_deep_links;
};

// Every command answered here, "plugin:{module}|{command}"; startup/command_table lists
// them in its index.
std::vector<std::string> framework_command_names();

// Runs a granted command; the caller has checked the grant already.
Result<Json> call_framework_command(const FrameworkContext& ctx, std::string_view full_name,
                                    const Json& args);

}  // namespace galvorue
