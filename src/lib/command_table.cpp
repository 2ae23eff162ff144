#include "lib/command_table.h"

#include "commands/backend_commands.h"

namespace galvorue {

void register_all_commands(Dispatcher& dispatcher) { register_backend_commands(dispatcher); }

}  // namespace galvorue
