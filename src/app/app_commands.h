#pragma once

#include "lib/dispatcher.h"

namespace galvorue {

// The shell's own rows: session, recording context, default note type and model.
void register_app_commands(Dispatcher& dispatcher);

}  // namespace galvorue
