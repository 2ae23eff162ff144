// While a recording runs, memory holds the file key and plain audio: a core dump would
// put both on disk, so the process never writes one.
#pragma once

#include "util/result.h"

namespace galvorue {

// Marks the process as not dumpable. Error: "Failed to disable core dumps: {e}" when the
// system refused either step.
Status disable_core_dumps();

}  // namespace galvorue
