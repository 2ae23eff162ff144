/*
 * Checks the recording clock's pause and resume bookkeeping: a second resume keeps the first start
 * time, and a second pause adds the running segment only once. Adding a segment saturates at the
 * int64 limits instead of wrapping, and a negative segment is added as it is.
 */
#include "app/recording_clock.h"

#include <gtest/gtest.h>

#include <limits>

namespace galvorue {
namespace {

TEST(RecordingClock, PauseTwiceAddsTheSegmentOnce) {
  RecordingClock c;
  clock_resume(c, 1000);
  clock_resume(c, 5000);  // already running: unchanged
  EXPECT_EQ(c.running_since_ms, 1000);
  clock_pause(c, 3500);
  clock_pause(c, 9000);
  EXPECT_EQ(c.accumulated_ms, 2500);
  EXPECT_FALSE(c.running_since_ms);
  clock_resume(c, 10000);
  // 3000 is the 2500 from the first segment plus the 500 ms running since 10000.
  EXPECT_EQ(clock_elapsed_ms(c, 10500), 3000);
}

TEST(RecordingClock, SaturatesInsteadOfWrapping) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // The first field is the start time and the second the accumulated total, as back below shows:
  // 100 + (0 - 5000) = -4900. Here kMax - kMin overflows, so the sum is clamped to kMax.
  RecordingClock c{kMin, kMax - 10};
  clock_pause(c, kMax);
  EXPECT_EQ(c.accumulated_ms, kMax);
  RecordingClock back{5000, 100};
  clock_pause(back, 0);  // clock went backwards: a negative segment, no wrap
  EXPECT_EQ(back.accumulated_ms, -4900);
}

}  // namespace
}  // namespace galvorue
