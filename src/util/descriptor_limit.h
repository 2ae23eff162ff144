// The number of files the process may hold open.
#pragma once

#include <cstdint>

#include "util/result.h"

namespace galvorue {

// Raises the soft limit on open descriptors to the hard limit, so that connections held
// by local clients cannot leave the recorder unable to open a file. Gives the new limit.
Result<uint64_t> raise_descriptor_limit();

}  // namespace galvorue
