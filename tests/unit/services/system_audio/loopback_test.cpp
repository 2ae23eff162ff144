/*
 * Checks system audio loopback capture in two layers. The pure helpers turn a mix-format header
 * into a sample kind, print it as a log line, and average one packet's channels into mono floats.
 * The capture thread, loopback_thread_main(), runs over scripted fake backends. It sends an open
 * result, or an error, on the ready channel. It then sends mono chunks at the mix rate until the
 * stop flag is set, reporting a later failure on the ready channel and in the backend log. With a
 * CaptureRecovery it keeps building new backends after the stream ends, on pacing and a clock that
 * the tests set.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "foundation/backend_log.h"
#include "services/system_audio/loopback_capture.h"
#include "services/system_audio/loopback_format.h"
#include "support/fakes.h"
#include "support/recorder_fakes.h"

namespace galvorue {
namespace {

using testing::recorder::LoopbackScript;

// One row of the format table: header tag, sub-format, bits per sample and the kind expected.
struct FormatCase {
  uint16_t tag;
  Guid sub;
  uint16_t bits;
  LoopbackSampleKind kind;
};

TEST(ParseMixFormat, KindFollowsTagSubformatAndBits) {
  const Guid other = {0x02, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  Guid pcm_one_byte_off = kSubformatPcm;
  // Flipping only the last byte shows that the whole sub-format is compared, not a prefix.
  pcm_one_byte_off[15] ^= 1;
  const std::vector<FormatCase> cases = {
      {1, {}, 16, LoopbackSampleKind::kI16},
      {1, {}, 32, LoopbackSampleKind::kI32},
      {1, {}, 24, LoopbackSampleKind::kUnsupported},
      {3, {}, 32, LoopbackSampleKind::kF32},
      {3, {}, 64, LoopbackSampleKind::kUnsupported},
      {0xFFFE, kSubformatIeeeFloat, 32, LoopbackSampleKind::kF32},
      {0xFFFE, kSubformatIeeeFloat, 64, LoopbackSampleKind::kUnsupported},
      {0xFFFE, kSubformatPcm, 16, LoopbackSampleKind::kI16},
      {0xFFFE, kSubformatPcm, 32, LoopbackSampleKind::kI32},  // 24 valid bits in a 32-bit container
      {0xFFFE, kSubformatPcm, 24, LoopbackSampleKind::kUnsupported},
      {0xFFFE, other, 32, LoopbackSampleKind::kUnsupported},
      {0xFFFE, pcm_one_byte_off, 16, LoopbackSampleKind::kUnsupported},
      {1, kSubformatIeeeFloat, 16, LoopbackSampleKind::kI16},  // a plain header has no sub-format
      {2, {}, 16, LoopbackSampleKind::kUnsupported},
  };
  // Every case uses two channels at 48000 Hz, so only tag, sub-format and bits vary.
  for (const auto& c : cases) {
    LoopbackFormat f = parse_mix_format(MixFormatDesc{c.tag, 2, 48000, c.bits, c.sub});
    EXPECT_EQ(f.kind, c.kind) << "tag " << c.tag << " bits " << c.bits;
    // Only the 0xFFFE tag keeps a sub-format, even when tag 1 is passed the float sub-format.
    EXPECT_EQ(f.subformat.has_value(), c.tag == 0xFFFE);
  }
}

TEST(ParseMixFormat, FormatLineNamesTheHeader) {
  // The tag is printed as four lowercase hex digits, and the sub-format is printed as Some(...)
  // when present or None when absent.
  EXPECT_EQ(format_line(parse_mix_format(MixFormatDesc{0xFFFE, 2, 48000, 32, kSubformatIeeeFloat})),
            "[GalvoRue][LinuxLoopback] format: tag=0xfffe sr=48000 ch=2 bps=32 "
            "sub=Some(00000003-0000-0010-8000-00AA00389B71)");
  EXPECT_EQ(format_line(parse_mix_format(MixFormatDesc{3, 2, 44100, 32, {}})),
            "[GalvoRue][LinuxLoopback] format: tag=0x0003 sr=44100 ch=2 bps=32 sub=None");
}

TEST(PacketToMono, SilenceAndConversion) {
  LoopbackFormat f32 = parse_mix_format(MixFormatDesc{3, 2, 48000, 32, {}});
  LoopbackFormat i16 = parse_mix_format(MixFormatDesc{1, 2, 48000, 16, {}});
  LoopbackFormat i32 = parse_mix_format(MixFormatDesc{1, 1, 48000, 32, {}});
  LoopbackFormat odd = parse_mix_format(MixFormatDesc{1, 2, 48000, 24, {}});
  const std::vector<float> frame = {1.0f, 0.5f};
  const std::vector<int16_t> frame16 = {16384, 16384};
  const std::vector<int32_t> min32 = {INT32_MIN};
  // The two channels are averaged: (1.0 + 0.5) / 2 = 0.75.
  EXPECT_EQ(packet_to_mono(frame.data(), 1, 0, f32), std::vector<float>{0.75f});
  // 16384 / 32768 = 0.5 for each channel, and their mean stays 0.5.
  EXPECT_EQ(packet_to_mono(frame16.data(), 1, 0, i16), std::vector<float>{0.5f});
  // INT32_MIN maps to exactly -1.0.
  EXPECT_EQ(packet_to_mono(min32.data(), 1, 0, i32), std::vector<float>{-1.0f});
  // The silent flag yields zeros, one per frame, and ignores the data.
  EXPECT_EQ(packet_to_mono(frame.data(), 1, kBufferFlagSilent, f32), std::vector<float>{0.0f});
  // No data gives one zero per frame: three frames here.
  EXPECT_EQ(packet_to_mono(nullptr, 3, 0, f32), (std::vector<float>{0, 0, 0}));
  // An unsupported kind also yields zeros rather than reading the samples.
  EXPECT_EQ(packet_to_mono(frame16.data(), 1, 0, odd), std::vector<float>{0.0f});
}

// Holds both ends of the chunk and ready channels, a scripted fake backend and a shared stop flag,
// so a test can drive one capture thread and read what it sends.
struct Capture {
  std::shared_ptr<LoopbackScript> script = std::make_shared<LoopbackScript>();
  ChunkChannel::Sender chunk_tx;
  ChunkChannel::Receiver chunk_rx;
  ReadyChannel::Sender ready_tx;
  ReadyChannel::Receiver ready_rx;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  Capture() {
    std::tie(chunk_tx, chunk_rx) = ChunkChannel::make();
    std::tie(ready_tx, ready_rx) = ReadyChannel::make();
  }
  // The thread takes a copy of the chunk sender and stop flag, and the only ready sender, so after
  // start() this object keeps only the receiving ends of the ready channel.
  JoinHandle start() {
    return spawn_thread("loopback", [f = testing::recorder::fake_loopback(script), c = chunk_tx, s = stop,
                                     r = std::move(ready_tx)]() mutable {
      loopback_thread_main(f, std::move(c), s, std::move(r));
    });
  }
};

TEST(LoopbackCapture, SendsReadyThenChunksAtTheMixRateUntilStopped) {
  testing::CapturingConsole console;
  Capture cap;
  cap.script->format = MixFormatDesc{3, 2, 44100, 32, {}};
  // One stereo packet of two frames: (1.0, 0.5) and (0.0, -1.0) average to 0.75 and -0.5.
  cap.script->packets.push_back({1.0f, 0.5f, 0.0f, -1.0f});
  JoinHandle thread = cap.start();
  auto ready = cap.ready_rx.recv_timeout(std::chrono::seconds(3));
  ASSERT_TRUE(ready && ready->has_value());
  EXPECT_EQ((*ready)->sample_rate, 44100u);
  EXPECT_EQ((*ready)->role, "multimedia");
  EXPECT_EQ((*ready)->device_id, "fake-sink");
  auto first = cap.chunk_rx.recv_timeout(std::chrono::seconds(3));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->samples, (std::vector<float>{0.75f, -0.5f}));
  EXPECT_EQ(first->sample_rate, 44100u);
  // The format line is written once to standard error, after the backend opens.
  EXPECT_EQ(
      console.err_lines(),
      std::vector<std::string>{"[GalvoRue][LinuxLoopback] format: tag=0x0003 sr=44100 ch=2 bps=32 sub=None"});
  // Nothing plays: the stop flag is still seen within a bounded wait.
  auto asked = std::chrono::steady_clock::now();
  // The script has no packets left, so the thread is idle when the stop is set.
  cap.stop->store(true);
  EXPECT_TRUE(thread.join());
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
  EXPECT_TRUE(cap.script->stopped);
}

// The thread ends without any stop flag: an open error is the whole run, and no format line is
// printed.
TEST(LoopbackCapture, AFailedStepIsTheFirstMessage) {
  testing::CapturingConsole console;
  Capture cap;
  cap.script->open_error = "GetDefaultSink failed: No such entity";
  JoinHandle thread = cap.start();
  auto first = cap.ready_rx.recv_timeout(std::chrono::seconds(3));
  ASSERT_TRUE(first);
  ASSERT_FALSE(first->has_value());
  EXPECT_EQ(first->error(), "GetDefaultSink failed: No such entity");
  EXPECT_TRUE(thread.join());
  EXPECT_TRUE(console.err_lines().empty());
}

// A packet that cannot be read, or a stream that ends (its wait fails: the sound server went
// away), ends the capture after what came before it and is logged.
TEST(LoopbackCapture, AFailureAfterReadyEndsTheChunksAndIsLogged) {
  struct Case {
    std::string name;
    std::function<void(testing::recorder::LoopbackScript&)> arrange;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"packet", [](auto& s) { s.buffer_error = "device invalidated"; },
       "GetBuffer failed: device invalidated"},
      {"stream ended", [](auto& s) { s.stream_end = "GetNextPacketSize failed: Connection terminated"; },
       "GetNextPacketSize failed: Connection terminated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CapturingConsole console;
    testing::TempDir logs;
    set_backend_log_dir(logs.path());
    Capture cap;
    c.arrange(*cap.script);
    // The buffer failure needs a packet to fail on; that packet is lost, which is why no chunk
    // arrives later.
    if (cap.script->buffer_error) cap.script->packets.push_back({0.1f, 0.1f});
    JoinHandle thread = cap.start();
    auto ready = cap.ready_rx.recv_timeout(std::chrono::seconds(5));
    ASSERT_TRUE(ready && ready->has_value());
    // The first ready message reports a successful open; the failure comes as a second message on
    // the same channel.
    auto failure = cap.ready_rx.recv_timeout(std::chrono::seconds(5));
    ASSERT_TRUE(failure && !failure->has_value());
    EXPECT_EQ(failure->error(), c.reason);
    cap.stop->store(true);  // it would try again
    EXPECT_TRUE(thread.join());
    EXPECT_FALSE(cap.chunk_rx.try_recv());
    // The recorder no longer reads `ready`: the log is where the failure shows.
    EXPECT_THAT(testing::read_text(backend_log_path()),
                ::testing::EndsWith("[ERROR] System audio capture stopped: " + c.reason + "\n"));
  }
}

// The sound server went away and came back: a new backend captures again, without a stop.
TEST(LoopbackCapture, AStreamThatEndedIsCapturedAgainByANewBackend) {
  testing::CapturingConsole console;
  testing::TempDir logs;
  set_backend_log_dir(logs.path());
  // The first backend's stream ends, and the factory keeps returning backends over the same
  // script, so clearing stream_end lets the next one capture.
  Capture cap;
  cap.script->stream_end = "GetNextPacketSize failed: Connection terminated";
  JoinHandle thread = cap.start();
  auto failure = cap.ready_rx.recv_timeout(std::chrono::seconds(5));
  ASSERT_TRUE(failure && failure->has_value());
  failure = cap.ready_rx.recv_timeout(std::chrono::seconds(5));
  ASSERT_TRUE(failure && !failure->has_value());
  {
    // The capture thread reads the script concurrently, so it is changed only under the script's
    // mutex.
    std::lock_guard<std::mutex> lk(cap.script->m);
    cap.script->stream_end.reset();
    cap.script->packets.push_back({0.5f, 0.5f});
  }
  auto chunk = cap.chunk_rx.recv_timeout(std::chrono::seconds(10));
  ASSERT_TRUE(chunk) << "no capture after the server came back";
  EXPECT_EQ(chunk->samples, std::vector<float>{0.5f});
  // At least two opens show that the chunk came from a rebuilt backend, not the first one.
  EXPECT_GE(cap.script->opened.load(), 2);
  cap.stop->store(true);
  EXPECT_TRUE(thread.join());
  EXPECT_THAT(testing::read_text(backend_log_path()),
              ::testing::HasSubstr("[ERROR] System audio capture stopped: GetNextPacketSize failed"));
}

// The sound server goes away for far longer than the two minutes after which the capture
// used to give up: new backends are still tried, the long absence is told once, and the
// return is picked up and told once. Time on the fake clock moves only when the test moves it.
TEST(LoopbackCapture, KeepsTryingPastTheOldLimitAndTellsTheLongAbsenceAndTheReturnOnce) {
  using namespace std::chrono_literals;
  testing::CapturingConsole console;
  testing::TempDir logs;
  set_backend_log_dir(logs.path());
  testing::FakeClock clock;
  // The clock has not moved yet, so this is the local time at which the stream is lost, and the
  // absence report must carry it.
  const std::string lost_at = clock.local_format("%H:%M");
  Capture cap;
  cap.script->stream_end = "GetNextPacketSize failed: Connection terminated";
  auto refused = std::make_shared<LoopbackScript>();
  refused->open_error = "pa_context_connect failed: Connection refused";
  std::atomic<int> made{0};
  std::atomic<bool> server_away{true};
  // The first factory call gives a live backend whose stream ends. Each later call gives one that
  // fails to open with "refused" until server_away is cleared.
  LoopbackBackendFactory factory = [&, live = testing::recorder::fake_loopback(cap.script),
                                    dead = testing::recorder::fake_loopback(refused)] {
    return ++made == 1 || !server_away ? live() : dead();
  };
  std::mutex m;
  std::vector<std::string> away;
  int back = 0;
  // The 30 s threshold is timed on the fake clock, while retries go on without that clock moving,
  // so hundreds of attempts can pass before the report. The log line reads these values back as
  // "30 s" and "every 1 ms".
  CaptureRecovery recovery{ReconnectPacing{1ms, 1ms, 30s}, &clock,
                           [&](const std::string& since) {
                             std::lock_guard lock(m);
                             away.push_back(since);
                           },
                           [&] {
                             std::lock_guard lock(m);
                             ++back;
                           }};
  // The callbacks run on the capture thread, so their record is copied out under the same mutex.
  const auto told = [&] {
    std::lock_guard lock(m);
    return std::make_pair(away, back);
  };
  // Waits up to 30 s of real time for the factory to be called `more` further times.
  const auto attempts_go_on = [&](int more) {
    const int from = made.load();
    return testing::recorder::eventually([&] { return made.load() >= from + more; }, 30s);
  };
  JoinHandle thread =
      spawn_thread("loopback", [&, c = cap.chunk_tx, s = cap.stop, r = std::move(cap.ready_tx)]() mutable {
        loopback_thread_main(factory, std::move(c), s, std::move(r), recovery);
      });
  ASSERT_TRUE(attempts_go_on(100)) << "the capture stopped trying";  // the old limit was 64
  EXPECT_TRUE(told().first.empty()) << "told before its time";
  // Advancing the fake clock by the threshold is what lets the absence report come.
  clock.advance(30s);
  ASSERT_TRUE(testing::recorder::eventually([&] { return !told().first.empty(); }, 30s));
  // Another ten minutes must bring no second report, as checked after the return.
  clock.advance(10min);
  ASSERT_TRUE(attempts_go_on(100)) << "the capture stopped trying after telling";

  {
    std::lock_guard<std::mutex> lk(cap.script->m);
    cap.script->stream_end.reset();
    cap.script->packets.push_back({0.5f, 0.5f});
  }
  // The script is made live first, so the next factory call returns a backend that delivers the
  // packet.
  server_away = false;
  auto chunk = cap.chunk_rx.recv_timeout(30s);
  ASSERT_TRUE(chunk) << "no capture after the server came back";
  EXPECT_EQ(chunk->samples, std::vector<float>{0.5f});
  ASSERT_TRUE(testing::recorder::eventually([&] { return told().second == 1; }, 30s));
  EXPECT_EQ(told().first, std::vector<std::string>{lost_at});

  cap.stop->store(true);
  EXPECT_TRUE(thread.join());
  EXPECT_EQ(told().second, 1);
  const std::string log = testing::read_text(backend_log_path());
  const auto count = [&](const std::string& part) {
    size_t n = 0;
    // Searching from one past each hit counts every occurrence, including ones that overlap.
    for (size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(
      count("][ERROR] System audio reconnect failing: no stream after repeated attempts for 30 s; still "
            "trying every 1 ms\n"),
      1u)
      << log;
  EXPECT_EQ(count("][INFO] System audio stream rebuilt after a failure\n"), 1u) << log;
  // Only the first stream end is logged as a stop; the refused attempts that follow add no further
  // stop lines.
  EXPECT_EQ(count("][ERROR] System audio capture stopped: "), 1u) << log;
}

// Between attempts the capture waits the longest step; a stop does not wait it out.
TEST(LoopbackCapture, AStopEndsTheRetriesAtOnce) {
  using namespace std::chrono_literals;
  testing::CapturingConsole console;
  testing::TempDir logs;
  set_backend_log_dir(logs.path());
  Capture cap;
  cap.script->stream_end = "GetNextPacketSize failed: Connection terminated";
  std::atomic<int> made{0};
  LoopbackBackendFactory factory = [&, live = testing::recorder::fake_loopback(cap.script)] {
    ++made;
    return live();
  };
  JoinHandle thread =
      spawn_thread("loopback", [&, c = cap.chunk_tx, s = cap.stop, r = std::move(cap.ready_tx)]() mutable {
        // A day between attempts means only an interruptible wait lets join return in time. The
        // clock and both callbacks are null here, and the run must not need them.
        loopback_thread_main(factory, std::move(c), s, std::move(r),
                             CaptureRecovery{ReconnectPacing{24h, 24h, 30s}, nullptr, nullptr, nullptr});
      });
  auto failure = cap.ready_rx.recv_timeout(30s);
  ASSERT_TRUE(failure && failure->has_value());
  failure = cap.ready_rx.recv_timeout(30s);
  ASSERT_TRUE(failure && !failure->has_value());  // the stream ended: the first wait begins
  cap.stop->store(true);
  // Joining on another task lets the test time out instead of hanging on a join that never
  // returns.
  auto joined = std::async(std::launch::async, [&] { return thread.join(); });
  // Generous: a hang would be the whole day.
  ASSERT_EQ(joined.wait_for(60s), std::future_status::ready) << "the stop waited for the next attempt";
  // Exactly one factory call shows that no second attempt was made before the stop.
  EXPECT_EQ(made.load(), 1);
}

}  // namespace
}  // namespace galvorue
