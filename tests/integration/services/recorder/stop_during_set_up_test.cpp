// A recording stopped while its recorder is still setting up (the sound server has not
// answered yet) must still leave a file that the reference tools accept: the real encrypted
// output, a fake audio host held in the set-up, and age, opusinfo and opusdec to check.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "foundation/backend_log.h"
#include "services/recorder/encrypted_frame_sink.h"
#include "services/recorder/recorder_control.h"
#include "services/recorder/recorder_services.h"
#include "startup/command_table.h"
#include "support/command_calls.h"
#include "support/fake_app_handle.h"
#include "support/fakes.h"
#include "support/output_tools.h"
#include "support/recorder_fakes.h"

namespace galvorue {
namespace {

using namespace std::chrono_literals;
using testing::recorder::eventually;

// Lets the start's own look at the devices through, then holds the recorder thread at its
// first question about them until released.
class SetUpGate {
 public:
  // The hook's lambda holds its own shared_ptr copy, so the gate stays alive while the host keeps
  // the hook, even after the fixture's gate pointer is replaced for the next case.
  static std::shared_ptr<SetUpGate> hold_recorder(testing::recorder::FakeAudioHost& host) {
    auto gate = std::make_shared<SetUpGate>();
    host.on_device_query = [gate] { gate->on_query(); };
    return gate;
  }
  // Returns false if the recorder thread has not reached its second device query within 10 s,
  // which the test then fails on.
  bool wait_until_held() {
    std::unique_lock lk(m_);
    return cv_.wait_for(lk, 10s, [&] { return held_; });
  }
  // The flag is set under the lock before notifying, so a thread about to wait cannot miss the
  // wake-up; a second call changes nothing.
  void release() {
    std::lock_guard lk(m_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  // The first call returns at once; each later call marks the gate held and blocks until
  // release(), and once released every later call passes straight through.
  void on_query() {
    std::unique_lock lk(m_);
    if (!start_asked_) {
      start_asked_ = true;
      return;
    }
    held_ = true;
    cv_.notify_all();
    // The wait gives up m_ while blocked, which is what lets wait_until_held and release take the
    // lock meanwhile.
    cv_.wait(lk, [&] { return released_; });
  }

  std::mutex m_;
  std::condition_variable cv_;
  bool start_asked_ = false;
  bool held_ = false;
  bool released_ = false;
};

class StopDuringSetUp : public ::testing::Test {
 protected:
  StopDuringSetUp() {
    host->devices = {testing::recorder::device("Mic")};
    host->default_key = "Mic";
    services.host = host;
    services.loopback = testing::recorder::fake_loopback(loopback);
    services.clock = &system_clock();
    services.open_output = open_encrypted_frame_sink;
    services.check_recipient = check_age_recipient;
    services.start_recorder = spawn_recorder_thread;
    // Every services field is set before ScopedRecorderServices is built from it.
    scoped.emplace(services);
    {
      // Output printed while the log directory and AppState are set up goes to this local capture,
      // which ends with the block.
      testing::CapturingConsole quiet;
      set_backend_log_dir(dir / "data");
      state = AppState::create(MapEnv{{"GALVORUE_BACKEND_AGE_PUBLIC_KEY", key.recipient}},
                               AppPaths{dir / "data", dir / "rec"}, BuiltinSettings{});
    }
    dispatcher = std::make_unique<Dispatcher>(state, app);
    register_all_commands(*dispatcher);
  }
  // The gate is released first: stopping or waiting on the recording while the recorder thread is
  // still blocked in the gate would wait on a thread that cannot move, for example after an
  // assertion failed mid-case.
  void TearDown() override {
    if (gate) gate->release();
    app->tasks_.wait_idle();
    (void)stop_recording(CommandContext{state, app}, recorder_services());
    recordings_in_flight().wait_until_idle(5s);
  }

  Result<Json> call(std::string_view name, std::string_view args = "{}") {
    return testing::call_and_wait(*dispatcher, name, args);
  }
  // Scans the app's events in order and returns the path of the first recording-saved event, or
  // nullopt until one arrives; this is why each case gets a fresh app.
  std::optional<std::string> saved_path() const {
    for (const auto& e : app->events())
      if (e.name == "recording-saved") return e.payload["path"].get<std::string>();
    return std::nullopt;
  }

  testing::TempDir dir;
  testing::AgeKey key = testing::make_age_key(dir.path());
  testing::CapturingConsole console;
  std::shared_ptr<testing::FakeAppHandle> app = std::make_shared<testing::FakeAppHandle>();
  std::shared_ptr<testing::recorder::FakeAudioHost> host =
      std::make_shared<testing::recorder::FakeAudioHost>();
  std::shared_ptr<testing::recorder::LoopbackScript> loopback =
      std::make_shared<testing::recorder::LoopbackScript>();
  std::shared_ptr<SetUpGate> gate;
  RecorderServices services;
  std::optional<ScopedRecorderServices> scoped;
  std::shared_ptr<AppState> state;
  std::unique_ptr<Dispatcher> dispatcher;
};

TEST_F(StopDuringSetUp, LeavesAShortSilentFileThatDecodes) {
  struct Case {
    std::string name;
    std::vector<std::string> commands;  // sent while the recorder is held in its set-up
  };
  const std::vector<Case> cases = {
      {"stop", {"stop_recording"}},
      // The recorder takes the pause before its first frame and never writes one.
      {"pause, then stop", {"pause_recording", "stop_recording"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new gate per case, so its first query is again the one let through for the start command's
    // own look at the devices.
    gate = SetUpGate::hold_recorder(*host);
    ASSERT_EQ(call("start_recording").value(), Json(true));
    ASSERT_TRUE(gate->wait_until_held());
    for (const auto& command : c.commands) ASSERT_EQ(call(command).value(), Json(true)) << command;
    // The state already reads false although the recorder has not left its set-up.
    EXPECT_EQ(call("get_recording_state").value(), Json(false));
    gate->release();

    // Saving can only finish after the release, so this polls for up to 10 s.
    ASSERT_TRUE(eventually([&] { return saved_path().has_value(); }, 10s));
    ASSERT_TRUE(recordings_in_flight().wait_until_idle(5s));
    const std::filesystem::path path = *saved_path();
    EXPECT_TRUE(std::filesystem::exists(path));

    std::string err;
    auto plain = testing::age_decrypt(key, path, &err);
    ASSERT_TRUE(plain) << "age -d: " << err;
    auto ogg = dir / "plain.ogg";
    testing::write_text(ogg, *plain);
    auto info = testing::run_command("opusinfo " + ogg.string(), dir.path());
    // opusinfo must report one channel, must not call the stream empty, and must print no
    // granulepos complaint.
    EXPECT_NE(info.out.find("Channels: 1"), std::string::npos) << info.out << info.err;
    EXPECT_EQ(info.out.find("is empty"), std::string::npos) << info.out;
    EXPECT_EQ((info.out + info.err).find("granulepos"), std::string::npos) << info.out << info.err;
    auto raw = dir / "plain.f32";
    auto dec = testing::run_command(
        "opusdec --quiet --rate 48000 --float " + ogg.string() + " " + raw.string(), dir.path());
    EXPECT_EQ(dec.exit_code, 0) << dec.err;
    // Decoding must yield at least some float samples, not just a valid header.
    EXPECT_GT(testing::read_bytes(raw).size(), 0u) << "opusdec decoded no audio";

    // The next case starts from scratch.
    std::filesystem::remove(path);
    std::filesystem::remove(raw);
    // State is kept, but a fresh app and dispatcher drop the previous case's recording-saved
    // event, which saved_path would otherwise find first.
    app = std::make_shared<testing::FakeAppHandle>();
    dispatcher = std::make_unique<Dispatcher>(state, app);
    register_all_commands(*dispatcher);
  }
}

}  // namespace
}  // namespace galvorue
