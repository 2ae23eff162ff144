#include "util/descriptor_limit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace galvorue {
namespace {

// Connections held by local clients must not leave the recorder without descriptors:
// the soft limit (often 1,024) is raised to the hard one.
TEST(DescriptorLimit, SoftLimitIsRaisedToTheHardLimit) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  if (before.rlim_max < 512) GTEST_SKIP() << "hard limit " << before.rlim_max << " leaves nothing to raise";
  rlimit lowered{256, before.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  auto raised = raise_descriptor_limit();
  rlimit after{};
  getrlimit(RLIMIT_NOFILE, &after);
  setrlimit(RLIMIT_NOFILE, &before);
  ASSERT_TRUE(raised) << raised.error();
  EXPECT_EQ(*raised, static_cast<uint64_t>(before.rlim_max));
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
}

}  // namespace
}  // namespace galvorue
