// Every command the page can call, one line per name: the index from a name to the
// function that answers it.
#pragma once

#include <array>
#include <string_view>

#include "foundation/dispatcher.h"
#include "services/backend_api/backend_call.h"
#include "services/uploads/upload_deps.h"

namespace galvorue {

// What the commands that reach the backend take from outside; tests replace them.
struct CommandDeps {
  BackendIo backend = production_backend_io();
  UploadDeps uploads;
};

void register_all_commands(Dispatcher& dispatcher, const CommandDeps& deps = {});

// The shell's own commands. They do not pass through the dispatcher: the bridge router
// (desktop/bridge/router) lets a call through when the grants allow it (desktop/bridge/acl),
// and desktop/bridge/framework_commands answers it. Every other granted "plugin:" name is
// answered "Command {name} is not implemented by this shell".
inline constexpr std::array<std::string_view, 10> kFrameworkCommands = {
    "plugin:event|listen",           // adds a listener of an event
    "plugin:event|unlisten",         // removes it
    "plugin:event|emit",             // the page emits an event to itself
    "plugin:event|emit_to",          // the same; this shell has one window
    "plugin:deep-link|get_current",  // the link the program was opened with, or null
    "plugin:opener|open_url",        // opens a URL the grants' scope allows in the browser
    "plugin:window|title",           // the main window's title
    "plugin:app|name",               // the product name
    "plugin:app|version",            // the version
    "plugin:app|identifier",         // the application identifier
};

}  // namespace galvorue
