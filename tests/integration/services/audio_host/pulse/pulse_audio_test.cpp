// The audio host and the loopback against a real PulseAudio daemon of the test's own.
#include <gtest/gtest.h>

#include <sstream>

#include "foundation/backend_log.h"
#include "services/audio_host/pulse/pulse_audio_host.h"
#include "services/recorder/audio_devices.h"
#include "services/recorder/mic_stream.h"
#include "services/system_audio/pulse/pulse_loopback_backend.h"
#include "support/fakes.h"
#include "support/goertzel.h"
#include "support/patient_sound_server.h"
#include "support/pulse_daemon.h"
#include "support/recorder_fakes.h"

namespace galvorue {
namespace {

using namespace std::chrono_literals;
using testing::pulse::PulseDaemon;

// The server starts a monitor up to two seconds late; the first half second of what
// arrives is skipped, then `wanted` samples are kept (or fewer when the limit passes).
std::vector<float> collect(ChunkChannel::Receiver& rx, size_t wanted, uint32_t* rate = nullptr) {
  std::vector<float> all;
  auto end = std::chrono::steady_clock::now() + 8s;
  size_t skip = wanted / 2;
  while (all.size() < skip + wanted && std::chrono::steady_clock::now() < end) {
    if (auto chunk = rx.recv_timeout(20ms)) {
      all.insert(all.end(), chunk->samples.begin(), chunk->samples.end());
      if (rate) *rate = chunk->sample_rate;
    }
  }
  if (all.size() <= skip) return {};
  return {all.begin() + static_cast<std::ptrdiff_t>(skip), all.end()};
}

class PulseAudio : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    GALVORUE_NEED_PROGRAM("pulseaudio");
    daemon = new PulseDaemon();
    ASSERT_TRUE(daemon->start()) << "the test's PulseAudio daemon did not start";
    ASSERT_TRUE(daemon->load("module-sine sink=micfeed frequency=440"));
    ASSERT_TRUE(daemon->load("module-sine sink=spk frequency=1000"));
  }
  static void TearDownTestSuite() {
    delete daemon;
    daemon = nullptr;
  }
  void SetUp() override {
    if (!daemon) GTEST_SKIP();
  }
  static PulseDaemon* daemon;
  testing::pulse::PatientSoundServer patient;
};
PulseDaemon* PulseAudio::daemon = nullptr;

TEST_F(PulseAudio, HostListsSourcesByDescriptionWithoutMonitors) {
  PulseAudioHost host;
  auto devices = host.input_devices();
  ASSERT_TRUE(devices) << devices.error();
  ASSERT_EQ(devices->size(), 1u);
  EXPECT_EQ((*devices)[0].name.value(), "Test_Mic");
  auto def = host.default_input_device();
  ASSERT_TRUE(def);
  EXPECT_EQ(def->key, "mic");
  auto config = host.default_input_config(*def);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->format, SampleFormat::kI16);
  EXPECT_EQ(config->sample_rate, 44100u);
  EXPECT_EQ(config->channels, 1u);
  EXPECT_EQ(default_input_device_name(host), "Test_Mic");
}

TEST_F(PulseAudio, OneSnapshotGivesTheListAndTheDefaultAndEndsInTimeWhenTheServerHangs) {
  PulseAudioHost host;
  auto snapshot = host.input_snapshot();
  ASSERT_TRUE(snapshot.devices) << snapshot.devices.error();
  ASSERT_EQ(snapshot.devices->size(), 1u);
  EXPECT_EQ((*snapshot.devices)[0].key, "mic");
  ASSERT_TRUE(snapshot.default_device);
  EXPECT_EQ(snapshot.default_device->name.value(), "Test_Mic");

  // The process's own bound, for the frozen server only.
  ScopedPulseTimeouts bounded{PulseTimeouts{}};
  ASSERT_TRUE(daemon->freeze());
  const auto asked = std::chrono::steady_clock::now();
  auto stuck = host.input_snapshot();
  const auto waited = std::chrono::steady_clock::now() - asked;
  daemon->thaw();
  ASSERT_FALSE(stuck.devices);
  EXPECT_EQ(stuck.devices.error(), "the sound server did not answer in time");
  EXPECT_FALSE(stuck.default_device);
  // One bounded wait of 2 s for both answers, not one for each.
  EXPECT_LT(waited, std::chrono::seconds(3));
}

TEST_F(PulseAudio, MicrophoneStreamDeliversTheToneInSmallChunks) {
  PulseAudioHost host;
  auto device = find_input_device(host, std::nullopt);
  ASSERT_TRUE(device);
  auto config = host.default_input_config(*device);
  ASSERT_TRUE(config);
  auto [tx, rx] = ChunkChannel::make();
  auto stream = build_mic_stream(host, *device, *config, tx, nullptr);
  ASSERT_TRUE(stream) << stream.error();
  uint32_t rate = 0;
  std::vector<float> samples = collect(rx, 44100, &rate);
  stream->reset();
  EXPECT_EQ(rate, 44100u);
  ASSERT_GE(samples.size(), 44100u);
  const double tone = testing::tone_amplitude(samples, 440, 44100);
  EXPECT_GT(tone, 0.05);
  EXPECT_GT(testing::decibels(tone, testing::tone_amplitude(samples, 700, 44100)), 20.0);
}

TEST_F(PulseAudio, LoopbackCapturesWhatTheDefaultSinkPlays) {
  testing::CapturingConsole console;
  auto [tx, rx] = ChunkChannel::make();
  auto [ready_tx, ready_rx] = ReadyChannel::make();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  JoinHandle thread = spawn_thread("loopback", [tx = tx, stop, r = std::move(ready_tx)]() mutable {
    loopback_thread_main(make_pulse_loopback_backend, std::move(tx), stop, std::move(r));
  });
  auto ready = ready_rx.recv_timeout(3s);
  ASSERT_TRUE(ready && ready->has_value()) << (ready ? ready->error() : "no message");
  EXPECT_EQ((*ready)->sample_rate, 48000u);
  EXPECT_EQ((*ready)->device_id, "spk");
  EXPECT_EQ(
      console.err_lines(),
      std::vector<std::string>{"[GalvoRue][LinuxLoopback] format: tag=0x0003 sr=48000 ch=2 bps=32 sub=None"});
  std::vector<float> samples = collect(rx, 48000);
  ASSERT_GE(samples.size(), 48000u);
  const double tone = testing::tone_amplitude(samples, 1000, 48000);
  EXPECT_GT(tone, 0.05);
  EXPECT_GT(testing::decibels(tone, testing::tone_amplitude(samples, 2000, 48000)), 20.0);

  // A suspended sink sends nothing, yet the stop is seen within a bounded wait.
  ASSERT_TRUE(daemon->pactl({"suspend-sink", "spk", "1"}));
  std::this_thread::sleep_for(200ms);
  auto asked = std::chrono::steady_clock::now();
  stop->store(true);
  EXPECT_TRUE(thread.join());
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
  ASSERT_TRUE(daemon->pactl({"suspend-sink", "spk", "0"}));
}

// The client of each capture stream a client holds ("index source client ..."); the remapped
// microphone's own stream on its feed, which has no client ("-"), is left out.
std::vector<std::string> capture_clients(const PulseDaemon& daemon) {
  std::vector<std::string> clients;
  std::istringstream lines(daemon.pactl({"list", "short", "source-outputs"}).value_or(""));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string index, source, client;
    if (fields >> index >> source >> client && client != "-") clients.push_back(client);
  }
  return clients;
}

TEST_F(PulseAudio, MicrophoneAndSystemAudioShareOneConnectionAndBothDeliver) {
  testing::CapturingConsole console;
  auto [loop_tx, loop_rx] = ChunkChannel::make();
  auto [ready_tx, ready_rx] = ReadyChannel::make();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  JoinHandle thread = spawn_thread("loopback", [tx = loop_tx, stop, r = std::move(ready_tx)]() mutable {
    loopback_thread_main(make_pulse_loopback_backend, std::move(tx), stop, std::move(r));
  });
  // A failed assertion returns early: the thread still ends before what it writes to goes.
  struct StopAndJoin {
    std::atomic<bool>& stop;
    JoinHandle& thread;
    ~StopAndJoin() {
      stop.store(true);
      if (thread.joinable()) (void)thread.join();
    }
  } stop_and_join{*stop, thread};
  // A backstop only: a busy machine may take seconds to connect.
  auto ready = ready_rx.recv_timeout(60s);
  ASSERT_TRUE(ready && ready->has_value()) << (ready ? ready->error() : "no message");
  PulseAudioHost host;
  auto device = find_input_device(host, std::nullopt);
  ASSERT_TRUE(device);
  auto [mic_tx, mic_rx] = ChunkChannel::make();
  auto mic = build_mic_stream(host, *device, *host.default_input_config(*device), mic_tx, nullptr);
  ASSERT_TRUE(mic) << mic.error();

  std::vector<std::string> clients = capture_clients(*daemon);
  ASSERT_EQ(clients.size(), 2u);
  EXPECT_EQ(clients[0], clients[1]);
  EXPECT_GT(testing::tone_amplitude(collect(mic_rx, 44100), 440, 44100), 0.05);
  EXPECT_GT(testing::tone_amplitude(collect(loop_rx, 48000), 1000, 48000), 0.05);

  // Either stream ends on its own while the other goes on.
  mic->reset();
  EXPECT_EQ(capture_clients(*daemon).size(), 1u);
  EXPECT_GT(testing::tone_amplitude(collect(loop_rx, 48000), 1000, 48000), 0.05);
  stop->store(true);
  EXPECT_TRUE(thread.join());
  EXPECT_TRUE(testing::recorder::eventually([&] { return capture_clients(*daemon).empty(); }));
}

TEST_F(PulseAudio, ARemovedMicrophoneIsReportedAsAStreamError) {
  auto module = daemon->load("module-null-source source_name=gone description=Gone_Mic");
  ASSERT_TRUE(module);
  testing::TempDir dir;
  set_backend_log_dir(dir.path());
  testing::CapturingConsole console;
  PulseAudioHost host;
  auto device = find_input_device(host, std::string("Gone_Mic"));
  ASSERT_TRUE(device);
  ASSERT_EQ(device->key, "gone");
  auto [tx, rx] = ChunkChannel::make();
  auto stream = build_mic_stream(host, *device, *host.default_input_config(*device), tx, nullptr);
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE(daemon->pactl({"unload-module", *module}));
  ASSERT_TRUE(testing::recorder::eventually([&] { return !console.err_lines().empty(); }));
  EXPECT_EQ(console.err_lines()[0].rfind("[GalvoRue] Mic stream error: ", 0), 0u) << console.err_lines()[0];
  stream->reset();
}

}  // namespace
}  // namespace galvorue
