#pragma once

#include "foundation/dispatcher.h"

namespace galvorue {

// drain_pending_deep_links: the page takes the links that came before it listened.
Result<Json> drain_pending_deep_links_command(const Args& args, CommandContext& ctx);

}  // namespace galvorue
