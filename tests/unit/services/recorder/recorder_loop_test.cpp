#include "services/recorder/recorder_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "services/mixer/mixer.h"
#include "support/fakes.h"
#include "support/recorder_fakes.h"

namespace galvorue {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::recorder::CapturingFrameSink;
using testing::recorder::SinkRecord;
using testing::recorder::WrittenFrame;

// The loop on a clock that only moves when it sleeps; events fire at scripted times. A wait
// for a short source takes no time: it fires what the script holds for a wait at that time,
// then takes what the channel has.
class LoopRig {
 public:
  LoopRig() {
    written->clock = &clock;
    std::tie(control_tx, control_rx) = ControlChannel::make();
    std::tie(mic_tx, mic_rx) = ChunkChannel::make();
    std::tie(loop_tx, loop_rx) = ChunkChannel::make();
    clock.on_sleep = [this] { fire_due(script); };
  }
  void at(std::chrono::milliseconds t, std::function<void()> fn) { script.push_back({t, std::move(fn)}); }
  void control(std::chrono::milliseconds t, RecorderControl msg) {
    at(t, [this, msg] { (void)control_tx.send(msg); });
  }
  void mic(std::chrono::milliseconds t, std::vector<float> samples, uint32_t rate = 48000) {
    at(t, [this, s = std::move(samples), rate] { (void)mic_tx.send(AudioChunk{s, rate, 1}); });
  }
  // Runs `fn` when the loop first waits for a short source at or after `t`.
  void during_wait(std::chrono::milliseconds t, std::function<void()> fn) {
    wait_script.push_back({t, std::move(fn)});
  }
  RecorderLoopEnd run(float gain = 1.0f, TickStats* stats = nullptr) {
    auto wait = [this](ChunkChannel::Receiver& rx, Clock::Monotonic) {
      ++waits;
      fire_due(wait_script);
      return rx.try_recv();
    };
    return run_recorder_loop(
        RecorderLoopIo{control_rx, mic_rx, loop_rx, sink, clock, [this] { ++loopback_stops; }, stats, wait},
        RecorderLoopSettings{48000, gain});
  }

  FakeClock clock;
  std::shared_ptr<SinkRecord> written = std::make_shared<SinkRecord>();
  CapturingFrameSink sink{written};
  ControlChannel::Sender control_tx;
  ControlChannel::Receiver control_rx;
  ChunkChannel::Sender mic_tx, loop_tx;
  ChunkChannel::Receiver mic_rx, loop_rx;
  int loopback_stops = 0;
  int waits = 0;

 private:
  using Script = std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>>;
  void fire_due(Script& events) {
    auto now = clock.elapsed();
    for (auto& [t, fn] : events)
      if (fn && now >= t) std::exchange(fn, nullptr)();
  }
  Script script, wait_script;
};

// Each source's audio comes this many frames after its first delivery: its slack comes first.
constexpr size_t kSlackFrames = kSourceSlackSamples / kFrameSamples;
constexpr auto kSlackTime = kTickInterval * static_cast<int>(kSlackFrames);

bool silent(const WrittenFrame& frame) {
  return std::all_of(frame.samples.begin(), frame.samples.end(), [](float s) { return s == 0.0f; });
}

TEST(RecorderLoop, FirstTickComesAtOnceAndShortQueuesArePaddedWithZeros) {
  LoopRig rig;
  rig.mic(10ms, std::vector<float>(481, 0.25f));
  rig.control(30ms, RecorderControl::kStop);
  rig.run(2.0f);
  ASSERT_GE(rig.written->frames.size(), kSlackFrames + 2);
  EXPECT_EQ(rig.written->frames[0].at, 0ms);
  EXPECT_TRUE(silent(rig.written->frames[0]));
  for (size_t i = 1; i <= kSlackFrames; ++i)
    EXPECT_TRUE(silent(rig.written->frames[i]));  // the microphone's slack
  const auto& third = rig.written->frames[kSlackFrames + 1].samples;
  EXPECT_EQ(third.size(), 960u);
  EXPECT_EQ(std::count(third.begin(), third.end(), 0.5f), 480);  // the last sample waits for the next chunk
  EXPECT_EQ(third[480], 0.0f);
}

TEST(RecorderLoop, StopRecordsAQuarterSecondMoreAndALaterStopMovesTheDeadline) {
  struct Case {
    std::vector<std::chrono::milliseconds> stops;
    size_t min_after_first, max_after_first;
  };
  for (const auto& c : std::vector<Case>{{{100ms}, 12, 13}, {{105ms}, 12, 13}, {{100ms, 200ms}, 17, 18}}) {
    LoopRig rig;
    for (auto t : c.stops) rig.control(t, RecorderControl::kStop);
    rig.run();
    size_t after = rig.written->count_from(c.stops[0]);
    EXPECT_GE(after, c.min_after_first) << c.stops[0].count();
    EXPECT_LE(after, c.max_after_first) << c.stops[0].count();
    EXPECT_EQ(rig.loopback_stops, static_cast<int>(c.stops.size()));
  }
}

TEST(RecorderLoop, StopWhilePausedWritesNoFurtherFrame) {
  LoopRig rig;
  rig.control(41ms, RecorderControl::kPause);
  rig.control(100ms, RecorderControl::kStop);
  rig.run();
  EXPECT_EQ(rig.written->frames.size(), 3u);  // 0, 20 and 40 ms
  EXPECT_GE(rig.clock.elapsed(), 350ms);      // the tail still ran out its time
}

TEST(RecorderLoop, APauseKeepsWhatIsQueuedDropsWhatArrivesAndTheResumeAddsNoSilence) {
  LoopRig rig;
  rig.mic(5ms, std::vector<float>(1921, 0.2f));  // after the slack, two frames (one sample waits)
  rig.control(50ms, RecorderControl::kPause);    // taken at the 60 ms tick
  rig.mic(70ms, std::vector<float>(960, 0.9f));  // arrives while paused
  rig.control(90ms, RecorderControl::kResume);   // taken at the 100 ms tick
  rig.mic(95ms, std::vector<float>(961, 0.3f));
  rig.control(105ms, RecorderControl::kStop);
  rig.run();
  EXPECT_EQ(rig.written->count_from(60ms) - rig.written->count_from(100ms),
            0u);  // paused ticks write nothing
  auto resumed = std::find_if(rig.written->frames.begin(), rig.written->frames.end(),
                              [](const WrittenFrame& f) { return f.at >= 60ms; });
  ASSERT_GE(rig.written->frames.end() - resumed, 3);
  // The two frames queued at the pause come first, then the audio that came after the resume.
  for (int i = 0; i < 2; ++i, ++resumed) {
    EXPECT_EQ(resumed->at, 100ms + kTickInterval * i);
    EXPECT_EQ(std::count(resumed->samples.begin(), resumed->samples.end(), 0.2f), 960);
  }
  // The resampler held the last sample of the chunk that came while paused; nothing else of it
  // survives.
  EXPECT_LE(std::count(resumed->samples.begin(), resumed->samples.end(), 0.9f), 1);
  EXPECT_EQ(std::count(resumed->samples.begin(), resumed->samples.end(), 0.3f), 959);
}

// A steady 440 Hz tone from the microphone in 10 ms chunks, paused and resumed at varied
// moments between the ticks.
class ToneRig : public LoopRig {
 public:
  static constexpr float kAmplitude = 0.5f;
  static constexpr auto kEnd = 1400ms;

  ToneRig() {
    size_t n = 0;
    for (auto t = 10ms; t <= kEnd; t += 10ms) {
      std::vector<float> chunk(480);
      for (float& s : chunk)
        s = kAmplitude * std::sin(2.0f * std::numbers::pi_v<float> * 440.0f * n++ / 48000.0f);
      mic(t, std::move(chunk));
    }
  }
  // Pause and resume in time order; each is taken at the first tick at or after its time.
  void controls(const std::vector<std::pair<std::chrono::milliseconds, RecorderControl>>& messages) {
    for (auto [t, msg] : messages) {
      control(t, msg);
      if (msg != RecorderControl::kStop) pause_changes.emplace_back(t, msg == RecorderControl::kPause);
    }
  }
  // The ticks up to `last` at which the loop was not paused: each took 20 ms of audio.
  size_t running_ticks(std::chrono::milliseconds last) const {
    size_t ticks = 0;
    for (auto t = 0ms; t <= last; t += kTickInterval) {
      bool paused = false;
      for (auto [at, pauses] : pause_changes)
        if (at <= t) paused = pauses;
      ticks += paused ? 0 : 1;
    }
    return ticks;
  }

  std::vector<std::pair<std::chrono::milliseconds, bool>> pause_changes;
};

double rms(const WrittenFrame& frame) {
  double sum = 0;
  for (float s : frame.samples) sum += double(s) * s;
  return std::sqrt(sum / static_cast<double>(frame.samples.size()));
}

TEST(RecorderLoop, PauseAndResumeCyclesOnAToneLeaveNoQuietFrameAndAddNoTime) {
  using enum RecorderControl;
  struct Case {
    std::string name;
    std::vector<std::pair<std::chrono::milliseconds, RecorderControl>> controls;
  };
  const std::vector<std::pair<std::chrono::milliseconds, RecorderControl>> cycles = {
      {107ms, kPause}, {191ms, kResume}, {333ms, kPause}, {462ms, kResume},
      {581ms, kPause}, {700ms, kResume}, {745ms, kPause}, {759ms, kResume}};  // the last one within a tick
  auto with = [&](std::vector<std::pair<std::chrono::milliseconds, RecorderControl>> tail) {
    auto all = cycles;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  const std::vector<Case> cases = {
      {"stopped while recording", with({{900ms, kStop}})},
      {"stopped while paused", with({{871ms, kPause}, {900ms, kStop}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToneRig rig;
    TickStats stats;
    rig.controls(c.controls);
    rig.run(1.0f, &stats);
    const auto& frames = rig.written->frames;
    // No tone yet at the first tick, then the slack; from there on every frame is the tone,
    // the frames on either side of each pause included.
    const size_t lead_in = 1 + kSlackFrames;
    ASSERT_GT(frames.size(), lead_in);
    for (size_t i = 0; i < lead_in; ++i) EXPECT_TRUE(silent(frames[i])) << i;
    const double tone = ToneRig::kAmplitude / std::sqrt(2.0);
    for (size_t i = lead_in; i < frames.size(); ++i)
      EXPECT_GT(rms(frames[i]), tone / 2) << "frame " << i << " at " << frames[i].at.count() << " ms";
    // As many frames as running ticks took audio, up to the tick that ends the loop (the
    // first at or after 900 + 250 ms), and the slack, given once.
    EXPECT_EQ(frames.size(), rig.running_ticks(1160ms) + kSlackFrames);
    EXPECT_EQ(stats.snapshot().padded_frames, 0u);
  }
}

TEST(RecorderLoop, TheEndWritesOutWhatTheSourcesStillHold) {
  LoopRig rig;
  rig.mic(5ms, std::vector<float>(2881, 0.2f));  // after the slack, three frames
  rig.control(10ms, RecorderControl::kStop);     // taken at the 20 ms tick: the tail ends at 270 ms
  rig.control(30ms, RecorderControl::kPause);    // nothing more is consumed
  RecorderLoopEnd end = rig.run();
  const auto& frames = rig.written->frames;
  // The ticks of 0 and 20 ms (the first slack frame), then the rest of the slack and the audio.
  ASSERT_EQ(frames.size(), 2 + (kSlackFrames - 1) + 3);
  for (size_t i = frames.size() - 3; i < frames.size(); ++i) {
    EXPECT_EQ(std::count(frames[i].samples.begin(), frames[i].samples.end(), 0.2f), 960) << i;
    EXPECT_GE(frames[i].at, 270ms);
  }
  EXPECT_EQ(end.recorded, kTickInterval * static_cast<int>(frames.size()));
}

TEST(RecorderLoop, AStallIsCaughtUpBackToBackWithoutSkippingATick) {
  LoopRig rig;
  rig.at(60ms, [&] { rig.clock.advance(100ms); });  // the thread wakes 100 ms late for the 60 ms tick
  rig.control(300ms, RecorderControl::kStop);
  rig.run();
  std::map<int64_t, int> per_time;
  for (const auto& f : rig.written->frames) ++per_time[f.at.count()];
  EXPECT_EQ(per_time[160], 6);  // the ticks of 60 to 160 ms, written back to back
  EXPECT_EQ(per_time[180], 1);
  EXPECT_EQ(rig.written->frames.size() - rig.written->count_from(300ms), 15u);  // every tick from 0 to 280 ms
}

TEST(RecorderLoop, CountsLateTicksAndFramesAStartedSourceLeftShort) {
  LoopRig rig;
  TickStats stats;
  stats.record_frame(true, true);                 // left from an earlier recording
  rig.mic(10ms, std::vector<float>(961, 0.25f));  // with its slack, one frame more (one sample waits)
  rig.at(60ms, [&] { rig.clock.advance(100ms); });
  rig.control(300ms, RecorderControl::kStop);
  rig.run(1.0f, &stats);
  auto s = stats.snapshot();
  // Every due tick, including the one at the deadline that writes no frame.
  EXPECT_EQ(s.ticks, rig.written->frames.size() + 1);
  EXPECT_EQ(s.worst_lateness, 100ms);
  EXPECT_EQ(s.p99_lateness, 100ms);
  EXPECT_EQ(s.ticks_over_one_interval, 4u);  // the ticks of 60, 80, 100 and 120 ms; 140 ms is 20 ms late
  // The first frame came before the microphone delivered; its slack and one frame were whole.
  EXPECT_EQ(s.padded_frames, rig.written->frames.size() - 2 - kSlackFrames);
  EXPECT_EQ(s.mic_padded_frames, s.padded_frames);
  EXPECT_EQ(s.loopback_padded_frames, 0u);  // the system audio never started
}

TEST(RecorderLoop, TheSystemAudioRunningOutAfterAStopIsNotCountedAsPadding) {
  LoopRig rig;
  TickStats stats;
  rig.at(10ms, [&] { (void)rig.loop_tx.send(AudioChunk{std::vector<float>(3841, 0.25f), 48000, 1}); });
  rig.control(50ms, RecorderControl::kStop);  // the loopback stops; its queue lasts until the 100 ms tick
  rig.run(1.0f, &stats);
  ASSERT_GE(rig.written->count_from(80ms), 10u);
  EXPECT_EQ(stats.snapshot().loopback_padded_frames, 0u);
  EXPECT_EQ(stats.snapshot().padded_frames, 0u);
}

TEST(RecorderLoop, AChunkComingJustAfterItsTickIsWaitedForAndTheFrameIsWhole) {
  LoopRig rig;
  TickStats stats;
  rig.mic(10ms, std::vector<float>(961, 0.25f));  // after the slack, one frame
  // The next frame's chunk arrives while the tick after that, having found the queue empty, waits.
  const size_t waited = kSlackFrames + 2;
  const auto waited_at = kTickInterval * static_cast<int>(waited);
  rig.during_wait(waited_at, [&] {
    (void)rig.mic_tx.send(AudioChunk{std::vector<float>(960, 0.5f), 48000, 1});
  });
  rig.control(waited_at + 10ms, RecorderControl::kStop);
  rig.run(1.0f, &stats);
  ASSERT_GE(rig.written->frames.size(), waited + 1);
  const auto& frame = rig.written->frames[waited];
  EXPECT_EQ(frame.at, waited_at);
  EXPECT_EQ(frame.samples.front(), 0.25f);  // the sample the resampler held back
  EXPECT_EQ(std::count(frame.samples.begin(), frame.samples.end(), 0.5f), 959);
  // After the stop nothing more comes: one unanswered wait, then the tail is padded at once.
  EXPECT_EQ(rig.waits, 2);
  EXPECT_EQ(stats.snapshot().mic_padded_frames, rig.written->frames.size() - waited - 1);
}

// The server's 40 ms fragments arrive 5 ms before every other tick; one of them comes 35 ms
// late, after the two ticks that need it.
TEST(RecorderLoop, AFragmentLateByLessThanItsLengthFindsTheSlackAndNothingIsPadded) {
  LoopRig rig;
  TickStats stats;
  float value = 0.0f;
  for (auto t = 15ms; t < 500ms; t += 40ms) {
    const auto arrives = t == 95ms ? t + 35ms : t;
    value += 0.01f;
    rig.mic(arrives, std::vector<float>(t == 15ms ? 1921 : 1920, value));
  }
  rig.control(200ms, RecorderControl::kStop);
  rig.run(1.0f, &stats);
  EXPECT_EQ(stats.snapshot().mic_padded_frames, 0u);
  EXPECT_EQ(rig.waits, 0);  // no tick found the queue short
  // The fragments follow each other whole, in order, the slack behind the capture.
  std::vector<float> mixed;
  for (const auto& f : rig.written->frames)
    if (f.at >= 20ms + kSlackTime) mixed.insert(mixed.end(), f.samples.begin(), f.samples.end());
  ASSERT_GE(mixed.size(), 10 * 1920u);
  for (size_t i = 0; i < 10 * 1920; ++i) ASSERT_NE(mixed[i], 0.0f) << i;
  EXPECT_TRUE(std::is_sorted(mixed.begin(), mixed.begin() + 10 * 1920));
}

TEST(RecorderLoop, AClosedControlChannelEndsTheRecordingLikeAStop) {
  LoopRig rig;
  rig.at(100ms, [&] { rig.control_tx = ControlChannel::Sender(); });
  rig.run();
  EXPECT_GE(rig.written->count_from(100ms), 12u);
  EXPECT_LE(rig.written->count_from(100ms), 13u);
  EXPECT_EQ(rig.loopback_stops, 1);
}

TEST(RecorderLoop, AFrameTheSinkRefusesEndsTheLoopAtOnce) {
  testing::CapturingConsole console;
  LoopRig rig;
  rig.at(60ms, [&] { rig.written->write_error = "encoder refused"; });
  rig.control(1000ms, RecorderControl::kStop);
  RecorderLoopEnd end = rig.run();
  ASSERT_EQ(rig.written->frames.size(), 4u);  // 0, 20, 40 and the refused one at 60 ms
  EXPECT_EQ(rig.clock.elapsed(), 60ms) << "no tail: nothing more could be written";
  EXPECT_EQ(end.write_failure, "encoder refused");
  EXPECT_EQ(end.recorded, 80ms);
  EXPECT_EQ(rig.loopback_stops, 1);
  EXPECT_EQ(console.err_lines(), std::vector<std::string>{"[GalvoRue] Opus write failed: encoder refused"});
}

TEST(RecorderLoop, AStoppedLoopEndsWithoutAWriteFailure) {
  LoopRig rig;
  rig.control(30ms, RecorderControl::kStop);
  RecorderLoopEnd end = rig.run();
  EXPECT_FALSE(end.write_failure);
  EXPECT_EQ(end.recorded, 20ms * static_cast<int>(rig.written->frames.size()));
}

TEST(RecorderLoop, SystemAudioIsMixedWithoutGain) {
  LoopRig rig;
  rig.at(5ms, [&] { (void)rig.loop_tx.send(AudioChunk{std::vector<float>(961, 0.25f), 48000, 1}); });
  rig.mic(5ms, std::vector<float>(961, 0.25f));
  rig.control(30ms, RecorderControl::kStop);
  rig.run(3.0f);
  // Both sources start with the same slack and stay in step.
  ASSERT_GE(rig.written->frames.size(), kSlackFrames + 2);
  EXPECT_EQ(rig.written->frames[kSlackFrames + 1].samples[0], 1.0f);  // 0.25 × 3 + 0.25
  EXPECT_EQ(rig.written->frames[kSlackFrames + 1].samples[959], 1.0f);
}

}  // namespace
}  // namespace galvorue
