// While a recording runs, memory holds the file key and plain audio: a core dump would
// put both on disk, so the process never writes one.
#pragma once

namespace galvorue {

// Marks the process as not dumpable; false when the system refused.
bool disable_core_dumps();

}  // namespace galvorue
