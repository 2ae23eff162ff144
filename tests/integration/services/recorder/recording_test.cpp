// Whole recordings through the command bodies against a private PulseAudio daemon: the
// microphone plays 440 Hz, the speakers 1000 Hz. Files are checked with the reference
// tools only: age decrypts, opusinfo validates, opusdec decodes, a Goertzel filter listens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "foundation/backend_log.h"
#include "services/recorder/recorder_control.h"
#include "services/recorder/recorder_loop.h"
#include "services/recorder/recorder_services.h"
#include "services/recorder/recording_sidecar.h"
#include "startup/command_table.h"
#include "support/command_calls.h"
#include "support/fake_app_handle.h"
#include "support/fakes.h"
#include "support/goertzel.h"
#include "support/patient_sound_server.h"
#include "support/pulse_daemon.h"
#include "support/recorder_fakes.h"

namespace galvorue {
namespace {

using namespace std::chrono_literals;
using testing::pulse::PulseDaemon;
using testing::pulse::run_command;

constexpr double kRate = 48000;

struct Decoded {
  std::vector<float> samples;
  std::string opusinfo;
};

class Recording : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    for (auto tool : {"pulseaudio", "age", "age-keygen", "opusdec", "opusinfo"}) GALVORUE_NEED_PROGRAM(tool);
    daemon = new PulseDaemon();
    ASSERT_TRUE(daemon->start());
    ASSERT_TRUE(daemon->load("module-sine sink=micfeed frequency=440"));
    ASSERT_TRUE(daemon->load("module-sine sink=spk frequency=1000"));
    key_file = daemon->dir() / "key.txt";
    ASSERT_TRUE(run_command({"age-keygen", "-o", key_file.string()}));
    auto recipient = run_command({"age-keygen", "-y", key_file.string()});
    ASSERT_TRUE(recipient);
    public_key = *recipient;
  }
  static void TearDownTestSuite() {
    delete daemon;
    daemon = nullptr;
  }

  void SetUp() override {
    if (!daemon) GTEST_SKIP();
    {
      testing::CapturingConsole quiet;
      set_backend_log_dir(dir / "data");
      state = AppState::create(MapEnv{{"GALVORUE_BACKEND_AGE_PUBLIC_KEY", public_key}},
                               AppPaths{dir / "data", dir / "rec"}, BuiltinSettings{});
    }
    dispatcher = std::make_unique<Dispatcher>(state, app);
    register_all_commands(*dispatcher);
  }
  void TearDown() override {
    if (!state) return;
    (void)stop_recording(CommandContext{state, app}, recorder_services());
    recordings_in_flight().wait_until_idle(5s);
  }

  Result<Json> call(std::string_view name, std::string_view args = "{}") {
    return testing::call_and_wait(*dispatcher, name, args);
  }
  // Starts a recording and waits for its first microphone level, when capture surely runs:
  // a sanitised build on a busy machine can take a second or more to open the streams.
  void start_and_wait_for_capture() {
    size_t levels_before = level_event_count();
    EXPECT_EQ(call("start_recording").value_or(Json()), Json(true));
    EXPECT_TRUE(testing::recorder::eventually([&] { return level_event_count() > levels_before; }, 20s));
  }
  size_t level_event_count() const {
    size_t n = 0;
    for (const auto& e : app->events()) n += e.name == "mic-input-level";
    return n;
  }
  std::vector<Json> saved_events() const {
    std::vector<Json> out;
    for (const auto& e : app->events())
      if (e.name == "recording-saved") out.push_back(e.payload);
    return out;
  }
  // Records for `seconds`, stops, and waits (bounded) for the file to be announced.
  std::string record(std::chrono::milliseconds length, const std::function<void()>& meanwhile = nullptr) {
    size_t before = saved_events().size();
    auto asked = std::chrono::steady_clock::now();
    start_and_wait_for_capture();
    auto start = std::chrono::steady_clock::now();
    start_delay = std::chrono::duration_cast<std::chrono::milliseconds>(start - asked);
    if (meanwhile) meanwhile();
    std::this_thread::sleep_until(start + length);
    EXPECT_EQ(call("stop_recording").value_or(Json()), Json(true));
    stop_delay = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                       (start + length));
    // Generous: it returns as soon as the file is announced, and a sanitised build is slow.
    EXPECT_TRUE(testing::recorder::eventually([&] { return saved_events().size() > before; }, 20s));
    auto saved = saved_events();
    return saved.size() > before ? saved.back()["path"].get<std::string>() : "";
  }
  Decoded decode(const std::string& path) {
    Decoded d;
    auto ogg = dir / "out.ogg";
    auto raw = dir / "out.f32";
    EXPECT_TRUE(run_command({"age", "-d", "-i", key_file.string(), "-o", ogg.string(), path})) << path;
    int code = 0;
    d.opusinfo = run_command({"opusinfo", ogg.string()}, 10s, &code).value_or("");
    EXPECT_TRUE(
        run_command({"opusdec", "--quiet", "--rate", "48000", "--float", ogg.string(), raw.string()}));
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    d.samples.resize(bytes.size() / sizeof(float));
    if (!d.samples.empty()) std::memcpy(d.samples.data(), bytes.data(), d.samples.size() * sizeof(float));
    return d;
  }
  static std::span<const float> window(const std::vector<float>& s, double from_s, double to_s) {
    size_t a = std::min(s.size(), static_cast<size_t>(from_s * kRate));
    size_t b = std::min(s.size(), static_cast<size_t>(to_s * kRate));
    return std::span<const float>(s).subspan(a, b - a);
  }
  // A file of `seconds` of recording: longer by at most the time the last record() waited
  // for capture to start (the recorder may count it, padded) and for its stop to be taken.
  // A busy machine moves each command's moment by a scheduling delay, so the bounds allow a
  // second more either way (still far from a pause's or a lost part's length).
  void expect_length(const Decoded& d, double samples) const {
    const double size = static_cast<double>(d.samples.size());
    EXPECT_GT(size, samples - kCommandSlack * kRate);
    EXPECT_LT(size, samples + kCommandSlack * kRate + seconds(start_delay + stop_delay) * kRate);
  }
  static double seconds(std::chrono::milliseconds ms) { return static_cast<double>(ms.count()) / 1000.0; }
  static double amp(std::span<const float> w, double f) { return testing::tone_amplitude(w, f, kRate); }
  // The microphone's silences after a lost sound server: runs of 20 ms windows without its
  // tone. The recording resumed where the last silence of half a second or more ends (a
  // shorter one is a late fragment); `silent` adds up every quiet window.
  struct MicGap {
    double silent = 0;
    double resumed_at = 0;
  };
  static MicGap mic_gap(const Decoded& d, double capture_at, double kill_at) {
    const double length = static_cast<double>(d.samples.size()) / kRate;
    MicGap gap{0, kill_at};
    double run = 0;
    for (double t = capture_at + 0.5; t + 0.02 < length - 0.3; t += 0.02) {
      const bool quiet = amp(window(d.samples, t, t + 0.02), 440) < 0.005;
      gap.silent += quiet ? 0.02 : 0.0;
      run = quiet ? run + 0.02 : 0.0;
      if (run >= 0.5) gap.resumed_at = t + 0.02;
    }
    return gap;
  }

  static PulseDaemon* daemon;
  static std::filesystem::path key_file;
  testing::pulse::PatientSoundServer patient;
  static std::string public_key;

  testing::TempDir dir;
  static constexpr double kCommandSlack = 1.0;  // seconds
  // From the start command to the first microphone level in the last record().
  std::chrono::milliseconds start_delay{0};
  // From the moment the last record() was due to stop to its stop command's answer.
  std::chrono::milliseconds stop_delay{0};
  std::shared_ptr<AppState> state;
  std::shared_ptr<testing::FakeAppHandle> app = std::make_shared<testing::FakeAppHandle>();
  std::unique_ptr<Dispatcher> dispatcher;
};
PulseDaemon* Recording::daemon = nullptr;
std::filesystem::path Recording::key_file;
std::string Recording::public_key;

TEST_F(Recording, MixesTheMicrophoneAndTheSystemAudioIntoAValidEncryptedFile) {
  testing::CapturingConsole console;
  std::string path = record(6s);
  ASSERT_FALSE(path.empty());
  Decoded d = decode(path);
  EXPECT_EQ(d.opusinfo.find("ERROR"), std::string::npos) << d.opusinfo;
  EXPECT_NE(d.opusinfo.find("Channels: 1"), std::string::npos) << d.opusinfo;
  ASSERT_GT(d.samples.size(), static_cast<size_t>(5.5 * kRate));
  auto w = window(d.samples, 2.5, 5.5);
  const double mic = amp(w, 440), system = amp(w, 1000);
  EXPECT_GT(mic, 0.05);
  EXPECT_GT(system, 0.05);
  EXPECT_GT(testing::decibels(mic, amp(w, 700)), 20.0);
  EXPECT_GT(testing::decibels(system, amp(w, 2000)), 20.0);
  EXPECT_EQ(state->current_device.read().value(), "Test_Mic");
  EXPECT_EQ(call("finalize_recording", Json{{"path", path}, {"durationMinutes", 0.1}}.dump()).value(),
            Json(nullptr));
  EXPECT_TRUE(std::filesystem::exists(path + ".upload.json"));
}

TEST_F(Recording, SystemAudioOffRecordsOnlyTheMicrophone) {
  testing::CapturingConsole console;
  ASSERT_TRUE(call("set_record_system_audio", R"({"value":false})"));
  std::string path = record(5s);
  Decoded d = decode(path);
  auto w = window(d.samples, 2.5, 4.5);
  EXPECT_GT(amp(w, 440), 0.05);
  EXPECT_GT(testing::decibels(amp(w, 440), amp(w, 1000)), 30.0);
  auto lines = console.out_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[GalvoRue] System loopback skipped (settings); recording microphone only"),
            lines.end());
}

TEST_F(Recording, APauseLeavesNoAudioAndNoTimeInTheFile) {
  std::string path = record(7s, [&] {
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(call("pause_recording").value(), Json(true));
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(call("resume_recording").value(), Json(true));
  });
  Decoded d = decode(path);
  // 7 s of running minus 2 s paused, plus the 250 ms tail, less the encoder's pre-skip.
  const double expected = (5.0 + 0.25) * kRate - 312;
  expect_length(d, expected);
  auto before = window(d.samples, 2.0, 2.9);
  auto after = window(d.samples, 3.2, 4.5);
  EXPECT_GT(amp(before, 440), 0.05);
  EXPECT_GT(amp(after, 440), 0.05);  // audio goes on right after the pause point, with no silent gap
  // The recording's clock runs from the command, before capture opened its streams.
  ASSERT_FALSE(saved_events().empty());
  const double elapsed_s = saved_events().back()["elapsedMs"].get<double>() / 1000.0;
  EXPECT_GT(elapsed_s, 5.0 + seconds(start_delay) - kCommandSlack);
  EXPECT_LT(elapsed_s, 5.0 + seconds(start_delay + stop_delay) + kCommandSlack);
}

TEST_F(Recording, AnUnsupportedMicrophoneFormatIsRefusedAndReported) {
  auto module = daemon->load("module-null-source source_name=u8mic format=u8 description=U8_Mic");
  ASSERT_TRUE(module);
  testing::CapturingConsole console;
  ASSERT_EQ(call("set_audio_device", R"({"deviceId":"U8_Mic"})").value(), Json("U8_Mic"));
  ASSERT_EQ(call("start_recording").value(), Json(true));
  ASSERT_TRUE(
      testing::recorder::eventually([&] { return call("get_recording_state").value() == Json(false); }));
  ASSERT_TRUE(recordings_in_flight().wait_until_idle(5s));
  auto errors = console.err_lines();
  EXPECT_NE(std::find(errors.begin(), errors.end(), "[GalvoRue] Unsupported mic sample format: U8"),
            errors.end());
  bool banner = false;
  for (const auto& e : app->events())
    banner = banner || (e.name == "critical-banner" &&
                        e.payload == "Recording failed: Unsupported mic sample format: U8");
  EXPECT_TRUE(banner);
  EXPECT_TRUE(saved_events().empty());
  // The output had written its headers before the microphone was refused; no file is left.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "rec" / ".signed-out"));
  ASSERT_TRUE(call("set_audio_device", R"({"deviceId":null})"));
  ASSERT_TRUE(daemon->pactl({"unload-module", *module}));
}

TEST_F(Recording, TwoRecordingsWithinOneSecondKeepTwoValidFiles) {
  // The second starts while the first is still finishing its file.
  start_and_wait_for_capture();
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(call("stop_recording").value(), Json(true));
  start_and_wait_for_capture();
  std::this_thread::sleep_for(1500ms);
  ASSERT_EQ(call("stop_recording").value(), Json(true));
  ASSERT_TRUE(testing::recorder::eventually([&] { return saved_events().size() == 2; }, 20s));
  std::string first = saved_events()[0]["path"].get<std::string>();
  std::string second = saved_events()[1]["path"].get<std::string>();
  EXPECT_NE(first, second);
  for (const auto& p : {first, second}) {
    Decoded d = decode(p);
    EXPECT_GT(d.samples.size(), 0u) << p;
  }
}

// The loopback sees its stop flag although the suspended sink sends nothing: the recorder
// does not have to give up waiting for it (which it would say on the console).
TEST_F(Recording, AStopWhileTheSpeakersAreSuspendedStillFinishesPromptly) {
  testing::CapturingConsole console;
  ASSERT_EQ(call("start_recording").value(), Json(true));
  std::this_thread::sleep_for(3s);
  ASSERT_TRUE(daemon->pactl({"suspend-sink", "spk", "1"}));
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(call("stop_recording").value(), Json(true));
  ASSERT_TRUE(testing::recorder::eventually([&] { return !saved_events().empty(); }, 20s));
  auto errors = console.err_lines();
  EXPECT_EQ(std::find(errors.begin(), errors.end(), "[GalvoRue] System audio loopback did not stop in time"),
            errors.end());
  ASSERT_TRUE(daemon->pactl({"suspend-sink", "spk", "0"}));
  Decoded d = decode(saved_events()[0]["path"].get<std::string>());
  EXPECT_GT(amp(window(d.samples, 2.0, 2.9), 440), 0.05);
}

// A soak check of the capture's fragment size: a minute of steady tones must reach the file
// with no frame padded after the first second and no dip in either tone. A machine so busy
// that the recorder itself woke a whole tick late says nothing about the fragments (any
// fragment size pads then), so the check is skipped with its figures. It takes over a minute
// and measures timing, so it runs on demand, not in `make test`:
//   build/test/tests/integration_tests --gtest_also_run_disabled_tests \
//     --gtest_filter='Recording.DISABLED_AMinuteOfSteadyTones*'
TEST_F(Recording, DISABLED_AMinuteOfSteadyTonesKeepsEveryFrameWholeAndTheLevelEven) {
  TickStats& stats = *recorder_services().tick_stats;
  TickStatsSnapshot first_second;
  std::string path = record(60s, [&] {
    ASSERT_TRUE(testing::recorder::eventually([&] { return stats.snapshot().ticks > 0; }, 5s));
    std::this_thread::sleep_for(1s);
    first_second = stats.snapshot();
  });
  TickStatsSnapshot all = stats.snapshot();
  double load = 0;
  (void)getloadavg(&load, 1);
  std::printf(
      "[steady tones] %llu ticks, %llu over 20 ms late (worst %lld us); padded after the first "
      "second: %llu (microphone %llu, system audio %llu); load average %.2f\n",
      static_cast<unsigned long long>(all.ticks),
      static_cast<unsigned long long>(all.ticks_over_one_interval),
      static_cast<long long>(all.worst_lateness.count()),
      static_cast<unsigned long long>(all.padded_frames - first_second.padded_frames),
      static_cast<unsigned long long>(all.mic_padded_frames - first_second.mic_padded_frames),
      static_cast<unsigned long long>(all.loopback_padded_frames - first_second.loopback_padded_frames),
      load);
  EXPECT_GT(all.ticks, 2900u);
  if (all.ticks_over_one_interval > 0)
    GTEST_SKIP() << "the machine was too busy: " << all.ticks_over_one_interval
                 << " ticks came more than 20 ms late (worst " << all.worst_lateness.count() << " us); "
                 << all.padded_frames - first_second.padded_frames
                 << " frames were padded after the first second (microphone "
                 << all.mic_padded_frames - first_second.mic_padded_frames << ", system audio "
                 << all.loopback_padded_frames - first_second.loopback_padded_frames << ")";
  EXPECT_EQ(all.padded_frames - first_second.padded_frames, 0u)
      << "microphone " << all.mic_padded_frames - first_second.mic_padded_frames << ", system audio "
      << all.loopback_padded_frames - first_second.loopback_padded_frames << "; worst tick "
      << all.worst_lateness.count() << " us late";

  Decoded d = decode(path);
  ASSERT_GT(d.samples.size(), static_cast<size_t>(59 * kRate));
  // Each tone's level in 100 ms windows, so that a single padded 20 ms frame would dip it by 2 dB.
  for (double tone : {440.0, 1000.0}) {
    std::vector<double> levels;
    for (double t = 1.5; t + 0.1 < 59.5; t += 0.1) levels.push_back(amp(window(d.samples, t, t + 0.1), tone));
    std::vector<double> sorted = levels;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                     sorted.end());
    const double median = sorted[sorted.size() / 2];
    EXPECT_GT(median, 0.05) << tone << " Hz";
    // The file starts with the recorder's clock, before the sound server's streams deliver
    // (longer on a busy machine): the tone is judged from its first whole window on.
    size_t first = 0;
    while (first < levels.size() && levels[first] < median / 2) ++first;
    ASSERT_LT(first, 30u) << tone << " Hz began only after " << 1.5 + 0.1 * static_cast<double>(first)
                          << " s";
    for (size_t i = first + 1; i < levels.size(); ++i)
      ASSERT_LT(std::abs(testing::decibels(levels[i], median)), 1.0)
          << tone << " Hz at " << 1.5 + 0.1 * static_cast<double>(i) << " s";
  }
}

// Unloads the speakers while recording, then puts them back for the tests that follow.
TEST_F(Recording, SpeakersRemovedMidRecordingLeaveTheMicrophoneRecording) {
  auto modules = daemon->pactl({"list", "short", "modules"});
  ASSERT_TRUE(modules);
  std::string spk_module;
  std::istringstream lines(*modules);
  for (std::string line; std::getline(lines, line);)
    if (line.find("module-null-sink") != std::string::npos && line.find("sink_name=spk") != std::string::npos)
      spk_module = line.substr(0, line.find('\t'));
  ASSERT_FALSE(spk_module.empty()) << *modules;
  std::string path = record(6s, [&] {
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(daemon->pactl({"unload-module", spk_module}));
  });
  ASSERT_TRUE(daemon->load("module-null-sink sink_name=spk rate=48000 channels=2 format=float32le"));
  ASSERT_TRUE(daemon->pactl({"set-default-sink", "spk"}));
  ASSERT_TRUE(daemon->load("module-sine sink=spk frequency=1000"));
  Decoded d = decode(path);
  EXPECT_EQ(d.opusinfo.find("ERROR"), std::string::npos) << d.opusinfo;
  // The recording ran its full length, the microphone heard to the end. (The server moves the
  // 1000 Hz player onto the remaining sink, the microphone's feed, so that tone says nothing here.)
  expect_length(d, 6.25 * kRate - 312);
  EXPECT_GT(amp(window(d.samples, 3.0, 5.5), 440), 0.05);
}

// A small file system of its own for the recordings folder, taken away again at the end.
// It holds few files, so that a test can take every file entry left and no new file can
// be made while the recording's own file keeps writing into the space it holds.
class SmallFolder {
 public:
  explicit SmallFolder(std::filesystem::path at) : at_(std::move(at)) {
    std::filesystem::create_directories(at_);
    mounted_ = ::mount("galvorue-test", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                       "size=1m,nr_inodes=64,mode=0700") == 0;
  }
  ~SmallFolder() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Takes every byte left, as another program filling the disk would.
  void fill() const {
    std::ofstream filler(at_ / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
  }
  // Makes empty files until the file system refuses one (ENOSPC): no new file fits then.
  void take_every_file_entry() {
    for (int n = 0; n < 1000; ++n) {
      const auto entry = at_ / ("entry." + std::to_string(n));
      const int fd = ::open(entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) {
        refused_ = errno;
        return;
      }
      ::close(fd);
      entries_.push_back(entry);
    }
  }
  int refused() const { return refused_; }
  void empty() {
    std::filesystem::remove(at_ / "filler");
    for (const auto& entry : entries_) std::filesystem::remove(entry);
    entries_.clear();
  }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::vector<std::filesystem::path> entries_;
  int refused_ = 0;
};

// The recording's file is written in 64 KiB encrypted chunks, about 32 s of audio each, so
// the full disk is met at the first chunk: this test records for about 40 s.
TEST_F(Recording, ADiskThatFillsEndsTheRecordingWithAWholeFileAndSaysSo) {
  SmallFolder folder(dir / "rec" / ".signed-out");
  GALVORUE_NEED(folder.mounted(), "cannot mount a small file system: " << std::strerror(errno));
  start_and_wait_for_capture();
  folder.fill();
  std::optional<std::string> banner;
  ASSERT_TRUE(testing::recorder::eventually(
      [&] {
        for (const auto& e : app->events())
          if (e.name == "critical-banner") banner = e.payload.get<std::string>();
        return banner.has_value();
      },
      90s));
  ASSERT_TRUE(testing::recorder::eventually([&] { return !saved_events().empty(); }, 20s));
  EXPECT_EQ(call("get_recording_state").value(), Json(false));
  std::smatch m;
  ASSERT_TRUE(
      std::regex_match(*banner, m,
                       std::regex("The recording can no longer be saved: Failed writing Opus packet: No "
                                  "space left on device \\(os error 28\\)\\. What was recorded until "
                                  "00:(\\d\\d):(\\d\\d) is kept\\.")))
      << *banner;
  const double kept_s = std::stoi(m[1]) * 60 + std::stoi(m[2]);
  const std::string log = testing::read_text(backend_log_path());
  EXPECT_NE(log.find("][ERROR] Recording write failed: Failed writing Opus packet: No space left on device"),
            std::string::npos)
      << log;

  // The space the file kept for its end and did not use is free again: its sidecar fits.
  const std::string path = saved_events()[0]["path"].get<std::string>();
  ASSERT_EQ(call("finalize_recording", Json{{"path", path}, {"durationMinutes", 0.5}}.dump()).value(),
            Json(nullptr));
  EXPECT_TRUE(std::filesystem::exists(path + ".upload.json"));
  const auto events = app->events();
  EXPECT_EQ(
      std::count_if(events.begin(), events.end(), [](const auto& e) { return e.name == "critical-banner"; }),
      1);

  folder.empty();
  Decoded d = decode(path);  // age -d and opusdec succeed on the whole file
  EXPECT_EQ(d.opusinfo.find("ERROR"), std::string::npos) << d.opusinfo;
  const double decoded_s = static_cast<double>(d.samples.size()) / kRate;
  std::cout << "[disk full] banner: " << *banner << "\n[disk full] decoded " << decoded_s << " s\n";
  EXPECT_GE(decoded_s, kept_s - 0.1);  // less the encoder's pre-skip
  EXPECT_LT(decoded_s, kept_s + 1.0);
  EXPECT_GT(amp(window(d.samples, decoded_s - 1.0, decoded_s), 440), 0.05) << "audio to the last frame";
}

// The disk is full when the recording is finished: its finisher cannot write its sidecar
// and says so, the finalize meets the same refusal, and the next read of the upload queue
// after the disk has room writes it, with the client and session the recording was made for.
TEST_F(Recording, ASidecarTheFullDiskRefusedIsWrittenAtTheNextQueueRead) {
  SmallFolder folder(dir / "rec" / ".signed-out");
  GALVORUE_NEED(folder.mounted(), "cannot mount a small file system: " << std::strerror(errno));
  ASSERT_TRUE(call("set_recording_context",
                   R"({"payload":{"session_id":"s-1","patient_folder_id":"7",)"
                   R"("patient_folder_name":"Alice Example","note_type":"intake_note"}})"));
  const std::string path = record(1s, [&] { folder.take_every_file_entry(); });
  ASSERT_EQ(folder.refused(), ENOSPC);
  ASSERT_FALSE(path.empty());
  const std::string refused = "Failed writing upload sidecar: No space left on device (os error 28)";
  const Json told("The recording was saved, but its upload entry could not be written (" + path +
                  "): " + refused);
  ASSERT_EQ(call("finalize_recording", Json{{"path", path}, {"durationMinutes", 0.5}}.dump()).value(),
            Json(nullptr));
  std::vector<Json> banners;
  for (const auto& e : app->events())
    if (e.name == "critical-banner") banners.push_back(e.payload);
  EXPECT_EQ(banners, std::vector<Json>{told});
  EXPECT_EQ(call("list_upload_queue").value(), Json::array());
  EXPECT_FALSE(std::filesystem::exists(path + ".upload.json"));

  folder.empty();
  auto items = call("list_upload_queue");
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 1u);
  const Json& item = (*items)[0];
  EXPECT_EQ(item["recording_path"], path);
  EXPECT_EQ(item["status"], "pending");
  EXPECT_EQ(item["session_id"], "s-1");
  EXPECT_EQ(item["patient_folder_id"], "7");
  EXPECT_EQ(item["patient_folder_name"], "Alice Example");
  EXPECT_EQ(item["note_type"], "intake_note");
  EXPECT_EQ(item["duration_minutes"], 0.5);
  EXPECT_TRUE(std::filesystem::is_regular_file(path + ".upload.json"));
}

// The page never finalizes the recording and the program ends while the disk is still
// full: the exit's last try fails too, and the log names the recording and its session, so
// that it can be filed by hand once the disk has room.
TEST_F(Recording, ASidecarStillRefusedAtExitIsLeftInTheLogToFileByHand) {
  SmallFolder folder(dir / "rec" / ".signed-out");
  GALVORUE_NEED(folder.mounted(), "cannot mount a small file system: " << std::strerror(errno));
  ASSERT_TRUE(call("set_recording_context",
                   R"({"payload":{"session_id":"s-9","patient_folder_id":"7","note_type":"intake_note"}})"));
  const std::string path = record(1s, [&] { folder.take_every_file_entry(); });
  ASSERT_FALSE(path.empty());
  write_pending_sidecars_at_exit(*state);
  folder.empty();

  const std::string log = testing::read_text(backend_log_path());
  EXPECT_NE(
      log.find(
          "][ERROR] The upload entry could not be written before exit; file the recording by hand: " + path +
          " (session id: s-9, client folder id: 7): Failed writing upload sidecar: No space left on "
          "device (os error 28)\n"),
      std::string::npos)
      << log;
  EXPECT_FALSE(std::filesystem::exists(path + ".upload.json"));
  Decoded d = decode(path);  // the recording itself is whole
  EXPECT_EQ(d.opusinfo.find("ERROR"), std::string::npos) << d.opusinfo;
}

// The sound server dies mid-recording and a new one starts on the same socket: the loss is
// logged for each source and shown, and both sources are recorded again after the restart.
// A sanitised build on a busy machine writes its frames late: behind real time when the
// recorder runs short of processor, or all at once, with silence, after its thread was
// held up. So places in the file are read from the file and from the recorder's own count
// of 20 ms frames, never from the wall clock alone.
TEST_F(Recording, ASoundServerThatRestartsIsToldAndTheRecordingGoesOn) {
  TickStats& stats = *recorder_services().tick_stats;
  // The microphone may deliver before the recorder's loop starts its count; no count of an
  // earlier recording may be read then.
  stats.reset();
  const auto written_s = [&] {
    return static_cast<double>(stats.snapshot().ticks) * std::chrono::duration<double>(kTickInterval).count();
  };
  const auto wait_until_written = [&](double file_s) {
    return testing::recorder::eventually([&] { return written_s() >= file_s; }, 60s);
  };
  const auto commanded = std::chrono::steady_clock::now();
  start_and_wait_for_capture();
  const double capture_at = written_s();
  ASSERT_TRUE(wait_until_written(capture_at + 3.0)) << "three seconds were not recorded";
  // What was captured before the kill is in the file up to here at least.
  const double kill_at = written_s();
  const auto killed = std::chrono::steady_clock::now();
  daemon->kill_server();
  ASSERT_TRUE(testing::recorder::eventually(
      [&] {
        for (const auto& e : app->events())
          if (e.name == "critical-banner") return true;
        return false;
      },
      10s));
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(daemon->start());
  ASSERT_TRUE(daemon->load("module-sine sink=micfeed frequency=440"));
  ASSERT_TRUE(daemon->load("module-sine sink=spk frequency=1000"));
  const size_t levels = level_event_count();
  ASSERT_TRUE(testing::recorder::eventually([&] { return level_event_count() > levels; }, 20s))
      << "the microphone did not come back";
  const auto back = std::chrono::steady_clock::now();
  // The new server's sound lands in the file no later than the time since the command (the
  // recorder's clock starts after it and never runs ahead of real time): six seconds past that.
  const double back_at_latest = std::chrono::duration<double>(back - commanded).count();
  ASSERT_TRUE(wait_until_written(back_at_latest + 6.0)) << "six seconds were not recorded after the restart";
  ASSERT_EQ(call("stop_recording").value(), Json(true));
  ASSERT_TRUE(testing::recorder::eventually([&] { return !saved_events().empty(); }, 20s));
  EXPECT_EQ(call("get_recording_state").value(), Json(false));

  const std::string log = testing::read_text(backend_log_path());
  EXPECT_NE(log.find("][ERROR] Mic stream error: "), std::string::npos) << log;
  EXPECT_NE(log.find("][ERROR] System audio capture stopped: "), std::string::npos) << log;
  bool banner = false;
  for (const auto& e : app->events())
    banner = banner || (e.name == "critical-banner" && e.payload.get<std::string>().starts_with(
                                                           "The microphone stopped delivering sound: "));
  EXPECT_TRUE(banner);

  Decoded d = decode(saved_events()[0]["path"].get<std::string>());
  EXPECT_EQ(d.opusinfo.find("ERROR"), std::string::npos) << d.opusinfo;
  const double length = static_cast<double>(d.samples.size()) / kRate;
  const auto [silent, resumed_at] = mic_gap(d, capture_at, kill_at);
  ASSERT_GT(length - resumed_at, 3.0) << "the recording did not go on after the restart";
  // Both tones before the kill and again after the restart.
  for (double tone : {440.0, 1000.0}) {
    EXPECT_GT(amp(window(d.samples, capture_at + 0.5, kill_at - 0.5), tone), 0.02) << tone;
    EXPECT_GT(amp(window(d.samples, resumed_at + 1.0, length - 0.5), tone), 0.02)
        << tone << " after the restart";
  }
  std::cout << "[sound server restart] server away " << std::chrono::duration<double>(back - killed).count()
            << " s (kill to first level after the restart); microphone silent in the file for " << silent
            << " s; resumed at " << resumed_at << " s of " << length << " s\n";
  // The gap is the time the server was away, plus the moments the new server's players and
  // streams take to start and the retry that finds it: not the rest of the recording.
  EXPECT_LT(silent, std::chrono::duration<double>(back - killed).count() + 2.0);
}

// The sound server stays away past the point where the capture used to give up (64 attempts
// at the longest step; here the steps are shortened to 50 ms and a long absence is told after
// 2 s, so the old limit falls at about 3 s), then comes back: each source's long absence is
// told once, so is its return, and both tones are in the file again.
TEST_F(Recording, ASoundServerThatComesBackLateIsStillPickedUp) {
  RecorderServices shortened = recorder_services();
  shortened.reconnect = ReconnectPacing{20ms, 50ms, 2s};
  ScopedRecorderServices scoped(shortened);
  TickStats& stats = *recorder_services().tick_stats;
  stats.reset();
  const auto written_s = [&] {
    return static_cast<double>(stats.snapshot().ticks) * std::chrono::duration<double>(kTickInterval).count();
  };
  const auto wait_until_written = [&](double file_s) {
    return testing::recorder::eventually([&] { return written_s() >= file_s; }, 60s);
  };
  const auto last_banner = [&] {
    std::string text;
    for (const auto& e : app->events())
      if (e.name == "critical-banner") text = e.payload.get<std::string>();
    return text;
  };
  const auto commanded = std::chrono::steady_clock::now();
  start_and_wait_for_capture();
  const double capture_at = written_s();
  ASSERT_TRUE(wait_until_written(capture_at + 3.0)) << "three seconds were not recorded";
  const double kill_at = written_s();
  const auto killed = std::chrono::steady_clock::now();
  daemon->kill_server();
  ASSERT_TRUE(testing::recorder::eventually(
      [&] {
        const std::string text = last_banner();
        return text.starts_with("No sound from the microphone ") &&
               text.find(" the computer audio since ") != std::string::npos &&
               text.ends_with(
                   "; the recording holds silence in their place. Check the sound settings, or "
                   "Finish the recording.");
      },
      30s))
      << last_banner();
  // Twice the old limit: 64 attempts at 50 ms.
  std::this_thread::sleep_until(killed + 7s);
  ASSERT_TRUE(daemon->start());
  ASSERT_TRUE(daemon->load("module-sine sink=micfeed frequency=440"));
  ASSERT_TRUE(daemon->load("module-sine sink=spk frequency=1000"));
  ASSERT_TRUE(testing::recorder::eventually(
      [&] {
        return last_banner() == "The microphone and the computer audio are back; the recording continues.";
      },
      30s))
      << last_banner();
  const auto back = std::chrono::steady_clock::now();
  const double back_at_latest = std::chrono::duration<double>(back - commanded).count();
  ASSERT_TRUE(wait_until_written(back_at_latest + 6.0)) << "six seconds were not recorded after the return";
  ASSERT_EQ(call("stop_recording").value(), Json(true));
  ASSERT_TRUE(testing::recorder::eventually([&] { return !saved_events().empty(); }, 20s));

  const std::string log = testing::read_text(backend_log_path());
  const auto count = [&](const std::string& part) {
    size_t n = 0;
    for (size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++n;
    return n;
  };
  const std::string failing =
      " reconnect failing: no stream after repeated attempts for 2 s; still trying every 50 ms";
  EXPECT_EQ(count("][ERROR] Microphone" + failing), 1u) << log;
  EXPECT_EQ(count("][ERROR] System audio" + failing), 1u) << log;
  EXPECT_EQ(count("][INFO] Microphone stream rebuilt after a failure"), 1u) << log;
  EXPECT_EQ(count("][INFO] System audio stream rebuilt after a failure"), 1u) << log;

  Decoded d = decode(saved_events()[0]["path"].get<std::string>());
  EXPECT_EQ(d.opusinfo.find("ERROR"), std::string::npos) << d.opusinfo;
  const double length = static_cast<double>(d.samples.size()) / kRate;
  const auto [silent, resumed_at] = mic_gap(d, capture_at, kill_at);
  ASSERT_GT(length - resumed_at, 3.0) << "the recording did not go on after the return";
  const double away_s = std::chrono::duration<double>(back - killed).count();
  std::cout << "[late return] server away " << away_s << " s; microphone silent in the file for " << silent
            << " s; resumed at " << resumed_at << " s of " << length << " s\n";
  // The share of 20 ms windows that hold the tone tells a lower level from a gappy source.
  const auto heard_share = [&](double from, double to, double tone) {
    int heard = 0, all = 0;
    for (double t = from; t + 0.02 <= to; t += 0.02, ++all)
      heard += amp(window(d.samples, t, t + 0.02), tone) > 0.005;
    return all ? static_cast<double>(heard) / all : 0.0;
  };
  for (double tone : {440.0, 1000.0}) {
    const double before = amp(window(d.samples, capture_at + 0.5, kill_at - 0.5), tone);
    const double after = amp(window(d.samples, resumed_at + 1.0, length - 0.5), tone);
    std::cout << "[late return] " << tone << " Hz: level " << before << " before, " << after
              << " after; heard in " << heard_share(capture_at + 0.5, kill_at - 0.5, tone) << " and "
              << heard_share(resumed_at + 1.0, length - 0.5, tone) << " of 20 ms windows\n";
    EXPECT_GT(before, 0.02) << tone;
    EXPECT_GT(after, 0.02) << tone << " after the return";
  }
  // The server was away at least seven seconds, and the file holds that silence.
  EXPECT_GT(silent, 6.0) << "the server was away seven seconds";
}

}  // namespace
}  // namespace galvorue
