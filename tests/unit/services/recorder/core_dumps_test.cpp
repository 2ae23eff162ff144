#include "services/recorder/core_dumps.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace galvorue {
namespace {

// In a child process, so the test binary itself stays debuggable.
TEST(CoreDumps, TheProcessBecomesUndumpableWithNoCoreLimit) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    bool ok = disable_core_dumps().has_value();
    rlimit limit{};
    ::getrlimit(RLIMIT_CORE, &limit);
    ::_exit(ok && ::prctl(PR_GET_DUMPABLE) == 0 && limit.rlim_cur == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace galvorue
