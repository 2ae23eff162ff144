#pragma once

#include "util/panic.h"

namespace galvorue {

// The panic report: one line on standard error and two PANIC records in backend.log
// with one time stamp. It does not end the process.
void panic_hook(const PanicInfo& info);

void install_panic_report();

}  // namespace galvorue
