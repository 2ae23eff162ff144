#include "lib/command_table.h"

namespace galvorue {

void register_all_commands(Dispatcher& dispatcher) {
  (void)dispatcher;
}

}  // namespace galvorue
