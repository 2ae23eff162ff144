// What the dispatcher adds around start, pause and resume: the command's line on standard
// output before it runs and, when it answers true, the recording status event, which goes
// out before the reply.
#pragma once

#include "foundation/dispatcher.h"

namespace galvorue {

CommandHooks announced_with_recording_status();

}  // namespace galvorue
