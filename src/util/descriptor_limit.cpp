/*
 * Reads the open-file limit and, when the soft limit differs from the hard one, sets the soft
 * limit to the hard one. A failure names the call that failed.
 */
#include "util/descriptor_limit.h"

#include <sys/resource.h>

#include "util/os_error.h"

namespace galvorue {

Result<uint64_t> raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return Err("getrlimit", last_os_error());
  if (limit.rlim_cur != limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return Err("setrlimit", last_os_error());
  }
  return static_cast<uint64_t>(limit.rlim_cur);
}

}  // namespace galvorue
