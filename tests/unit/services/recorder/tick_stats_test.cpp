/*
 * Checks the per-recording timing counters: record_tick() takes how late each wake-up was,
 * record_frame() takes whether each of two sources ran short, and snapshot() reads the totals.
 * Each case first records a tick and then calls reset(), so every total checked must have been
 * cleared by it.
 */
#include "services/recorder/tick_stats.h"

#include <gtest/gtest.h>

namespace galvorue {
namespace {

using namespace std::chrono_literals;

TEST(TickStats, WorstNinetyNinthPercentileAndLateTicks) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::chrono::microseconds>> ticks;  // how many, how late
    std::chrono::microseconds worst, p99;
    uint64_t over_20ms;
  };
  // With 1000 ticks, 10 late ones are exactly 1%, and the 99th percentile stays with the on-time
  // ticks, reported as 1050 us for ticks 1000 us late; an eleventh late tick makes it 30 ms.
  // Negative lateness counts as zero.
  const std::vector<Case> cases{
      {"no tick", {}, 0us, 0us, 0},
      {"early wake-ups count as on time", {{10, -300us}}, 0us, 0us, 0},
      {"1% late leaves the percentile at the rest", {{990, 1000us}, {10, 30ms}}, 30ms, 1050us, 10},
      {"just over 1% late moves it", {{989, 1000us}, {11, 30ms}}, 30ms, 30ms, 11},
      {"exactly 20 ms is not over", {{99, 0us}, {1, 20ms}}, 20ms, 50us, 0},
      {"past the histogram is the worst", {{1, 250ms}}, 250ms, 250ms, 1},
  };
  for (const auto& c : cases) {
    TickStats stats;
    stats.record_tick(5ms);
    stats.reset();  // a new recording starts from zero
    uint64_t total = 0;
    for (auto [count, late] : c.ticks)
      for (int i = 0; i < count; ++i, ++total) stats.record_tick(late);
    auto s = stats.snapshot();
    EXPECT_EQ(s.ticks, total) << c.what;
    EXPECT_EQ(s.worst_lateness, c.worst) << c.what;
    EXPECT_EQ(s.p99_lateness, c.p99) << c.what;
    EXPECT_EQ(s.ticks_over_one_interval, c.over_20ms) << c.what;
  }
}

// The four calls cover every pair of flags: three frames have at least one flag set, and each flag
// alone is set twice.
TEST(TickStats, AFrameIsPaddedWhenEitherSourceRanShort) {
  TickStats stats;
  stats.record_frame(false, false);
  stats.record_frame(true, false);
  stats.record_frame(false, true);
  stats.record_frame(true, true);
  auto s = stats.snapshot();
  EXPECT_EQ(s.padded_frames, 3u);
  EXPECT_EQ(s.mic_padded_frames, 2u);
  EXPECT_EQ(s.loopback_padded_frames, 2u);
  stats.reset();
  EXPECT_EQ(stats.snapshot().padded_frames, 0u);
}

}  // namespace
}  // namespace galvorue
