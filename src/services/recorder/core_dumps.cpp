#include "services/recorder/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace galvorue {

bool disable_core_dumps() {
  rlimit none{0, 0};
  bool limited = ::setrlimit(RLIMIT_CORE, &none) == 0;
  return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && limited;
}

}  // namespace galvorue
