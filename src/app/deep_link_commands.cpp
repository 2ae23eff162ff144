#include "app/deep_link_commands.h"

#include "app/deep_links.h"

namespace galvorue {

Result<Json> drain_pending_deep_links_command(const Args&, CommandContext& ctx) {
  return Json(drain_pending_deep_links(*ctx.state));
}

}  // namespace galvorue
