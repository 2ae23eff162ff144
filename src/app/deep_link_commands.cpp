/*
 * Registers one synchronous command that replies with the queued links and leaves the queue empty.
 */
#include "app/deep_link_commands.h"

#include "app/deep_links.h"

namespace galvorue {

void register_deep_link_commands(Dispatcher& d) {
  d.add_sync("drain_pending_deep_links", [](const Args&, CommandContext& c) -> Result<Json> {
    return Json(drain_pending_deep_links(*c.state));
  });
}

}  // namespace galvorue
