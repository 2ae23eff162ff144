#include "util/whole_file.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/fakes.h"
#include "util/os_error.h"

namespace galvorue {
namespace {

// The kernel refuses mode changes of a process's own files, to root as well: the text,
// which may be a token, is then not written.
TEST(WriteFileInPlace, AFileThatCannotBeNarrowedIsNotWritten) {
  const std::string name_before = testing::read_text("/proc/thread-self/comm");
  auto written = write_file_in_place("/proc/thread-self/comm", "secret", 0600);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), os_error_text(EPERM));
  EXPECT_EQ(testing::read_text("/proc/thread-self/comm"), name_before);
}

}  // namespace
}  // namespace galvorue
