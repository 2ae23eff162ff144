// The dispatcher rows of the recording engine: control, status, devices, gain and the
// audio preferences.
#pragma once

#include "lib/dispatcher.h"

namespace galvorue {

void register_recording_commands(Dispatcher& dispatcher);

}  // namespace galvorue
