#pragma once

#include "lib/dispatcher.h"

namespace galvorue {

// drain_pending_deep_links: the page takes the links that came before it listened.
void register_deep_link_commands(Dispatcher& dispatcher);

}  // namespace galvorue
