// Where a call from the page goes: shell commands ("plugin:…") through the grants,
// the program's own commands to the dispatcher, but only from the embedded page.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "desktop/bridge/acl.h"
#include "desktop/bridge/framework_commands.h"
#include "foundation/dispatcher.h"

namespace galvorue {

class BridgeRouter {
 public:
  BridgeRouter(Dispatcher& dispatcher, FrameworkContext framework)
      : dispatcher_(dispatcher), framework_(std::move(framework)) {}

  // Answers exactly once with a reply envelope; an asynchronous command answers later,
  // from its task's thread.
  void handle(std::string_view message, const CallerInfo& caller, std::function<void(std::string)> reply);

 private:
  Dispatcher& dispatcher_;
  FrameworkContext framework_;
};

}  // namespace galvorue
