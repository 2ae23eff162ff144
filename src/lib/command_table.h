#pragma once

#include "lib/dispatcher.h"

namespace galvorue {

// Registers every command whose body exists, subsystem by subsystem.
void register_all_commands(Dispatcher& dispatcher);

}  // namespace galvorue
