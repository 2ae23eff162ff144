/*
 * Tests the Resampler, `mix_frame` and `SampleQueue`. The Resampler turns one-channel chunks into
 * 48000 Hz output by interpolating between neighbouring inputs. It holds unused input, and its
 * read position, from one call to the next. `mix_frame` takes one sample at a time from a
 * microphone queue and a loopback queue into a frame. `SampleQueue` is bounded: it drops its
 * oldest samples and reports each overflow episode once, both on stderr and in the backend log.
 */
#include "services/mixer/mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "foundation/backend_log.h"
#include "services/mixer/resampler.h"
#include "support/fakes.h"

namespace galvorue {
namespace {

// A ramp's value equals its index, so an interpolated output equals the fractional position it was
// read at, which lets the tests check positions directly.
std::vector<float> ramp(size_t n, float start = 0.0f) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), start);
  return v;
}

AudioChunk chunk(std::vector<float> samples, uint32_t rate) {
  return AudioChunk{std::move(samples), rate, 1};
}

// At position 3 the next sample is not yet held, so 4 waits; the second call emits 4 and 5 and
// holds 6.
TEST(Resampler, SameRatePassesSamplesThroughWithEachChunksLastSampleOneChunkLate) {
  Resampler r(48000);
  EXPECT_EQ(r.process(chunk({1, 2, 3, 4}, 48000)), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(r.process(chunk({5, 6}, 48000)), (std::vector<float>{4, 5}));
}

TEST(Resampler, From44100InterpolatesAtTheFloatStep) {
  Resampler r(44100);
  std::vector<float> out = r.process(chunk(ramp(10), 44100));
  const float step = 44100.0f / 48000.0f;
  EXPECT_EQ(step, 0.91875f);
  ASSERT_EQ(out.size(), 10u);  // the tenth position (9.1875) needs a sample not yet held
  float pos = 0.0f;
  for (size_t k = 0; k < out.size(); ++k, pos += step) EXPECT_FLOAT_EQ(out[k], pos) << k;
  // Ten steps of 0.91875 reach 9.1875, so only input 9 is kept and the position is stored relative
  // to it as 0.1875.
  EXPECT_EQ(r.pending_size(), 1u);
  EXPECT_FLOAT_EQ(r.position(), pos - 9.0f);
}

// The held sample 109 is discarded; at the same rate 7 and 8 come out and 9 is held.
TEST(Resampler, ANewRateDropsTheHeldInputAndStartsOver) {
  Resampler r(44100);
  (void)r.process(chunk(ramp(10, 100), 44100));
  std::vector<float> out = r.process(chunk({7, 8, 9}, 48000));
  EXPECT_EQ(out, (std::vector<float>{7, 8}));
  EXPECT_EQ(r.in_rate(), 48000u);
}

// 4800 inputs exceed the cap of 3840 outputs, so 960 stay pending and an empty chunk resumes at
// value 3840.
TEST(Resampler, OneCallStopsAt3840SamplesAndKeepsTheRest) {
  Resampler r(48000);
  std::vector<float> out = r.process(chunk(ramp(4800), 48000));
  EXPECT_EQ(out.size(), kMaxResamplerOutput);
  EXPECT_EQ(r.pending_size(), 4800u - 3840u);
  EXPECT_EQ(r.process(chunk({}, 48000)).front(), 3840.0f);
}

// Positions 0, 4 and 8 fit in 0..9 and 12 lies beyond them, so nothing is held; the carried offset
// of 2 into the next chunk yields 12 and 16.
TEST(Resampler, AStepAboveTwoNeverReadsOrDropsPastTheHeldInput) {
  Resampler r(192000);  // step 4: every fourth sample
  std::vector<float> first = r.process(chunk(ramp(10), 192000));
  EXPECT_EQ(first, (std::vector<float>{0, 4, 8}));
  EXPECT_EQ(r.pending_size(), 0u);
  std::vector<float> second = r.process(chunk(ramp(10, 10), 192000));
  EXPECT_EQ(second, (std::vector<float>{12, 16}));
}

TEST(Resampler, ARateOfZeroGivesNothingAndKeepsTheInput) {
  Resampler r(0);
  EXPECT_TRUE(r.process(chunk({1, 2, 3}, 0)).empty());
  EXPECT_EQ(r.pending_size(), 3u);
}

// Only the first sample of each queue is used; `expected` is the first output sample.
struct MixCase {
  std::vector<float> mic;
  std::vector<float> loopback;
  float gain;
  float expected;
};

// 0.5*4+0.3=2.3 clamps to 1; gain 8 leaves a lone loopback 0.3 unchanged, so gain applies to the
// mic only; a NaN sum becomes -1; empty queues give 0.
TEST(Mix, GainSumAndLimits) {
  const std::vector<MixCase> cases = {
      {{0.5f}, {0.3f}, 4.0f, 1.0f}, {{-0.9f}, {-0.5f}, 2.0f, -1.0f}, {{0.25f}, {}, 2.0f, 0.5f},
      {{}, {0.3f}, 8.0f, 0.3f},     {{0.1f}, {NAN}, 1.0f, -1.0f},    {{}, {}, 3.0f, 0.0f},
      {{2.0f}, {}, 1.0f, 1.0f},
  };
  for (const auto& c : cases) {
    SampleQueue mic("Microphone", 100), loop("System", 100);
    mic.append(c.mic);
    loop.append(c.loopback);
    Frame frame;
    // A fill of 42 exposes any slot that `mix_frame` leaves unwritten.
    frame.fill(42.0f);
    mix_frame(mic, loop, c.gain, frame);
    EXPECT_FLOAT_EQ(frame[0], c.expected) << "mic " << (c.mic.empty() ? 0 : c.mic[0]) << " gain " << c.gain;
    EXPECT_EQ(frame[1], 0.0f);  // short queues are padded with silence
  }
}

// Capacity 10: appending 8 and then 8 more drops the oldest 6. The next append overflows again
// within the same episode, so only one line is printed until the queue drains.
TEST(SampleQueue, AFullQueueDropsTheOldestSamplesWithOneLinePerEpisode) {
  testing::TempDir dir;
  set_backend_log_dir(dir.path());
  testing::CapturingConsole console;
  SampleQueue q("Microphone", 10);
  q.append(ramp(8));
  q.append(ramp(8, 100));
  EXPECT_EQ(q.size(), 10u);
  EXPECT_EQ(q.pop_or_zero(), 6.0f);  // 0..5 went first
  q.append(ramp(5, 200));
  ASSERT_EQ(console.err_lines().size(), 1u);
  EXPECT_EQ(
      console.err_lines()[0],
      "[GalvoRue] Microphone audio is arriving faster than it is recorded; dropping the oldest samples");
  while (q.size() > 0) q.pop_or_zero();
  q.append(ramp(12));
  EXPECT_EQ(console.err_lines().size(), 2u);  // a new episode after the queue had drained
}

// Samples lost while recording must be traceable afterwards, not only on a terminal.
TEST(SampleQueue, AnOverflowIsAnErrorLineInTheBackendLog) {
  // The search leaves the text before "][ERROR]" unchecked and matches only the tag and the
  // message.
  testing::TempDir dir;
  set_backend_log_dir(dir.path());
  testing::CapturingConsole console;
  SampleQueue q("System", 10);
  q.append(ramp(12));
  const std::string log = testing::read_text(backend_log_path());
  EXPECT_NE(
      log.find("][ERROR] System audio is arriving faster than it is recorded; dropping the oldest samples\n"),
      std::string::npos)
      << log;
}

}  // namespace
}  // namespace galvorue
