/*
 * level turns a buffer of samples into one value from 0 to 1, and level_bins gives 16 such values
 * over the buffer's first 4096 samples. LevelMeter sends the bins to the app as "mic-input-level"
 * events, limited by the fake clock's time. The tests check the values for known signals and how
 * the bins split a buffer. They also check the time limit, steady output with jittered microphone
 * fragments, and that a busy meter drops the buffer instead of waiting.
 */
#include "services/recorder/level_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "services/audio_host/pulse/pulse_session.h"
#include "support/fake_app_handle.h"
#include "support/fakes.h"

namespace galvorue {
namespace {

using testing::FakeAppHandle;
using testing::FakeClock;

std::vector<float> constant(size_t n, float v) { return std::vector<float>(n, v); }

TEST(LevelMeter, LevelsOfKnownSignals) {
  std::vector<float> sine(4800);
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = 0.01f *
              static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 48000.0));
  // The expected values fit sqrt(min(1, 17 × RMS)): 0.001 gives sqrt(0.017) ≈ 0.1304, 0.05 gives
  // sqrt(0.85) ≈ 0.9220, and a 0.01 sine has an RMS of about 0.00707, giving sqrt(0.1202) ≈
  // 0.3467.
  EXPECT_NEAR(level(constant(100, 0.001f)), 0.1304f, 1e-4);
  EXPECT_NEAR(level(constant(100, 0.05f)), 0.9220f, 1e-4);
  EXPECT_NEAR(level(sine), 0.3467f, 1e-4);
  EXPECT_EQ(level(constant(64, 0.0f)), 0.0f);
}

TEST(LevelMeter, BinsSplitTheFirst4096SamplesIntoSixteenWithTheRemainderInTheLast) {
  // One sample of 0.5 fills every bin.
  for (float b : level_bins(constant(1, 0.5f))) EXPECT_EQ(b, 1.0f);
  // 15 samples: one value in all 16 bins.
  auto fifteen = level_bins(constant(15, 0.001f));
  for (float b : fifteen) EXPECT_EQ(b, fifteen[0]);
  // 16 samples: bin i is sqrt(min(1, 17 |x_i|)).
  std::vector<float> sixteen(16);
  for (size_t i = 0; i < 16; ++i) sixteen[i] = 0.001f * static_cast<float>(i);
  auto bins16 = level_bins(sixteen);
  for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(bins16[i], std::sqrt(std::min(1.0f, 17.0f * sixteen[i])), 1e-6);
  // 100 samples: chunk 6; bin 15 takes samples 90..99.
  std::vector<float> hundred(100, 0.0f);
  for (size_t i = 90; i < 100; ++i) hundred[i] = 0.001f;
  auto bins100 = level_bins(hundred);
  // Bin 14 takes only the zero samples 84..89.
  EXPECT_EQ(bins100[14], 0.0f);
  EXPECT_NEAR(bins100[15], level(constant(10, 0.001f)), 1e-6);
  // 5000 samples: what lies past 4096 is ignored.
  std::vector<float> long_buffer(5000, 0.0f);
  for (size_t i = 4096; i < 5000; ++i) long_buffer[i] = 0.5f;
  for (float b : level_bins(long_buffer)) EXPECT_EQ(b, 0.0f);
}

TEST(LevelMeter, ShowsTheFirstBufferThenAtMostOneEvery42Milliseconds) {
  auto app = std::make_shared<FakeAppHandle>();
  FakeClock clock;
  LevelMeter meter(app, clock);
  // An empty buffer sends no event and does not use up the first showing.
  meter.emit_mic_level({});
  EXPECT_TRUE(app->events().empty());
  meter.emit_mic_level(constant(480, 0.0f));
  ASSERT_EQ(app->events().size(), 1u);
  EXPECT_EQ(app->events()[0].name, "mic-input-level");
  EXPECT_EQ(app->events()[0].payload, Json::parse(R"({"bins":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]})"));
  clock.advance(std::chrono::milliseconds(10));
  // 10 ms after the first event: dropped.
  meter.emit_mic_level(constant(480, 0.1f));
  EXPECT_EQ(app->events().size(), 1u);
  clock.advance(std::chrono::milliseconds(32));
  // After 42 ms in all, it is shown; 17 × 0.5 passes 1, so the bin is clamped to 1.
  meter.emit_mic_level(constant(480, 0.5f));
  ASSERT_EQ(app->events().size(), 2u);
  EXPECT_EQ(app->events()[1].payload["bins"][0], 1.0);
}

// The meter shows every other microphone fragment: at least 20 rows a second, whether the
// fragments come on time or a few milliseconds early and late by turns.
TEST(LevelMeter, MovesAtLeastTwentyTimesASecondWithTheMicrophonesFragments) {
  using std::chrono::milliseconds;
  for (const milliseconds jitter : {milliseconds(0), milliseconds(3)}) {
    SCOPED_TRACE(jitter.count());
    auto app = std::make_shared<FakeAppHandle>();
    FakeClock clock;
    LevelMeter meter(app, clock);
    // 48 samples per millisecond, the rate at 48 kHz.
    const auto samples = static_cast<size_t>(48 * kMicFragment.count());
    const int fragments = static_cast<int>(std::chrono::seconds(10) / kMicFragment);
    milliseconds at{0};
    for (int i = 0; i < fragments; ++i) {
      // With jitter, even fragments come late and odd ones early, so the gaps alternate between
      // the fragment length plus and minus twice the jitter.
      const milliseconds due = kMicFragment * i + (i % 2 == 0 ? jitter : -jitter);
      clock.advance(due - at);
      at = due;
      meter.emit_mic_level(constant(samples, 0.1f));
    }
    // 200 rows in 10 s is 20 a second.
    EXPECT_GE(app->events().size(), 200u) << "rows in 10 s";
  }
}

TEST(LevelMeter, ABusyMeterDropsTheBufferWithoutWaiting) {
  auto app = std::make_shared<FakeAppHandle>();
  FakeClock clock;
  LevelMeter meter(app, clock);
  {
    // While held, the meter is busy: the emit returns without waiting and the buffer is lost, so
    // the next one is still the first one shown.
    auto held = meter.hold_for_testing();
    meter.emit_mic_level(constant(480, 0.2f));
  }
  EXPECT_TRUE(app->events().empty());
  meter.emit_mic_level(constant(480, 0.2f));
  EXPECT_EQ(app->events().size(), 1u);
}

}  // namespace
}  // namespace galvorue
