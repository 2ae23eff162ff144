#include "services/recorder/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include "util/os_error.h"

namespace galvorue {

Status disable_core_dumps() {
  rlimit none{0, 0};
  // Both steps are taken even when the first fails: each alone keeps most dumps away.
  bool limited = ::setrlimit(RLIMIT_CORE, &none) == 0;
  std::string limit_error = limited ? std::string() : last_os_error();
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return Err("Failed to disable core dumps", last_os_error());
  if (!limited) return Err("Failed to disable core dumps", limit_error);
  return Ok();
}

}  // namespace galvorue
