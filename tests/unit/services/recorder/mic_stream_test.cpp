/*
 * Tests the microphone capture path on a fake audio host. mic_to_mono turns a raw interleaved
 * buffer in one of three sample formats into one float per frame. build_mic_stream builds and
 * starts a stream: it refuses other formats and prints build or start failures on standard error.
 * Buffers the host pushes come out as chunks on a ChunkChannel and as level events.
 * mic_error_callback writes each stream error both to standard error and to the backend log.
 */
#include "services/recorder/mic_stream.h"

#include <gtest/gtest.h>

#include "foundation/backend_log.h"
#include "support/fake_app_handle.h"
#include "support/fakes.h"
#include "support/recorder_fakes.h"

namespace galvorue {
namespace {

using testing::recorder::FakeAudioHost;

TEST(MicToMono, ScalesEachFormatAndAveragesTheChannels) {
  const std::vector<float> stereo_f32 = {0.5f, -0.5f, 1.0f, 0.0f};
  // Two channels make two frames: (0.5, -0.5) averages to 0 and (1.0, 0.0) averages to 0.5.
  EXPECT_EQ(mic_to_mono(SampleFormat::kF32, stereo_f32.data(), 4, 2), (std::vector<float>{0.0f, 0.5f}));
  const std::vector<int16_t> i16 = {-32768, 16384};
  // Integers are scaled by the type's magnitude: -32768/32768 gives -1 and 16384/32768 gives 0.5.
  EXPECT_EQ(mic_to_mono(SampleFormat::kI16, i16.data(), 2, 1), (std::vector<float>{-1.0f, 0.5f}));
  const std::vector<int32_t> i32 = {1 << 30, INT32_MIN};
  // Likewise 2^30/2^31 gives 0.5, and INT32_MIN gives exactly -1.
  EXPECT_EQ(mic_to_mono(SampleFormat::kI32, i32.data(), 2, 1), (std::vector<float>{0.5f, -1.0f}));
  const std::vector<float> five = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f};  // the trailing half frame is ignored
  EXPECT_EQ(mic_to_mono(SampleFormat::kF32, five.data(), 5, 2).size(), 2u);
  // A null buffer of 6 samples on 2 channels still yields 3 frames, all zero.
  EXPECT_EQ(mic_to_mono(SampleFormat::kF32, nullptr, 6, 2),
            (std::vector<float>{0, 0, 0}));  // a gap is silence
}

TEST(MicStream, OnlyI16I32AndF32AreRecorded) {
  // Each unsupported format is refused before any stream is built, with one text that is both
  // returned and printed after the log prefix.
  for (auto f : {SampleFormat::kI8, SampleFormat::kI64, SampleFormat::kU8, SampleFormat::kU16,
                 SampleFormat::kU32, SampleFormat::kU64, SampleFormat::kF64}) {
    testing::CapturingConsole console;
    FakeAudioHost host;
    host.devices = {testing::recorder::device("Mic", f)};
    auto [tx, rx] = ChunkChannel::make();
    auto stream =
        build_mic_stream(host, InputDevice{"Mic", std::string("Mic")}, host.devices[0].config, tx, nullptr);
    std::string expected = "Unsupported mic sample format: " + std::string(sample_format_name(f));
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error(), expected);
    EXPECT_EQ(console.err_lines(), std::vector<std::string>{"[GalvoRue] " + expected});
    EXPECT_TRUE(host.streams_built_on().empty());
  }
}

// Each case fails either the build or the start; the printed line names the step that failed, and
// no stream is left running.
TEST(MicStream, BuildAndStartFailuresPrintTheirLines) {
  struct Case {
    std::optional<std::string> build_error, start_error;
    std::string line;
  };
  for (const auto& c :
       std::vector<Case>{{"no such source", {}, "[GalvoRue] Failed to build mic stream: no such source"},
                         {{}, "corked", "[GalvoRue] Failed to start mic stream: corked"}}) {
    testing::CapturingConsole console;
    FakeAudioHost host;
    host.devices = {testing::recorder::device("Mic")};
    host.build_error = c.build_error;
    host.start_error = c.start_error;
    auto [tx, rx] = ChunkChannel::make();
    auto stream =
        build_mic_stream(host, InputDevice{"Mic", std::string("Mic")}, host.devices[0].config, tx, nullptr);
    EXPECT_FALSE(stream);
    EXPECT_EQ(console.err_lines(), std::vector<std::string>{c.line});
    EXPECT_EQ(host.running_streams(), 0u);
  }
}

TEST(MicStream, EachBufferBecomesOneChunkAndOneMeterRow) {
  auto app = std::make_shared<testing::FakeAppHandle>();
  testing::FakeClock clock;
  FakeAudioHost host;
  host.devices = {testing::recorder::device("Mic", SampleFormat::kI16, 44100, 2)};
  auto [tx, rx] = ChunkChannel::make();
  auto stream = build_mic_stream(host, InputDevice{"Mic", std::string("Mic")}, host.devices[0].config, tx,
                                 std::make_shared<LevelMeter>(app, clock));
  ASSERT_TRUE(stream);
  // Stereo i16: each pair of equal samples averages to itself, so 16384 becomes 0.5 and -16384
  // becomes -0.5; the chunk keeps the device's 44100 rate.
  const std::vector<int16_t> buffer = {16384, 16384, -16384, -16384};
  host.push(buffer.data(), buffer.size());
  auto got = rx.try_recv();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->samples, (std::vector<float>{0.5f, -0.5f}));
  EXPECT_EQ(got->sample_rate, 44100u);
  // One buffer gives exactly one level event.
  ASSERT_EQ(app->events().size(), 1u);
  EXPECT_EQ(app->events()[0].name, "mic-input-level");
  // Resetting the stream stops it on the host.
  stream->reset();
  EXPECT_EQ(host.running_streams(), 0u);
}

TEST(MicStream, StreamErrorsGoToStandardErrorAndTheBackendLog) {
  testing::TempDir dir;
  // The log folder is set before the callback runs, so the error line lands in this test's own
  // backend log.
  set_backend_log_dir(dir.path());
  testing::CapturingConsole console;
  mic_error_callback("Entity killed");
  EXPECT_EQ(console.err_lines(), std::vector<std::string>{"[GalvoRue] Mic stream error: Entity killed"});
  std::string log = testing::read_text(backend_log_path());
  EXPECT_NE(log.find("][ERROR] Mic stream error: Entity killed\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace galvorue
