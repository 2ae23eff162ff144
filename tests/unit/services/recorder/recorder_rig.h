// A headless application around the recording engine: state in a temporary folder, a
// fake shell, a fake audio host and loopback, frames captured instead of encoded.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "app/app_state.h"
#include "foundation/backend_log.h"
#include "services/recorder/recorder_control.h"
#include "startup/command_table.h"
#include "support/command_calls.h"
#include "support/fake_app_handle.h"
#include "support/fakes.h"
#include "support/poison.h"
#include "support/recorder_fakes.h"

namespace galvorue::testing::recorder {

inline constexpr const char* kTestRecipient =
    "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj";

using testing::poison;

class RecorderRig : public ::testing::Test {
 public:
  RecorderRig() {
    host->devices = {device("Mic")};
    host->default_key = "Mic";
    services.host = host;
    services.loopback = fake_loopback(loopback);
    services.clock = &system_clock();
    services.open_output = capturing_output(sink);
    services.check_recipient = [](std::string_view) { return Ok(); };
    services.start_recorder = spawn_recorder_thread;
    services.loopback_start_timeout = std::chrono::milliseconds(3000);
    scoped.emplace(services);
    dispatcher = std::make_unique<Dispatcher>(state, app);
    register_all_commands(*dispatcher);
  }
  // Before any member goes: a recorder still running uses the test's clock and fakes.
  void TearDown() override {
    app->tasks_.wait_idle();
    (void)stop_recording(ctx(), recorder_services());
    recordings_in_flight().wait_until_idle(std::chrono::seconds(5));
  }

  std::shared_ptr<AppState> make_state() {
    CapturingConsole quiet;
    set_backend_log_dir(dir / "data");
    return AppState::create(
        MapEnv{{"GALVORUE_BACKEND_AGE_PUBLIC_KEY", std::string(" ") + kTestRecipient + "\n"}},
        AppPaths{dir / "data", dir / "rec"}, BuiltinSettings{});
  }

  // Re-installs the services after a test changed them.
  void apply() { recorder_services() = services; }

  CommandContext ctx() const { return CommandContext{state, app}; }

  // Sends a call as the page does; its reply is noted on the timeline when it comes.
  std::shared_future<Result<Json>> send(std::string_view name, std::string_view args = "{}") {
    return send_call(*dispatcher, name, args, [app = app](const Result<Json>& r) {
      app->note("reply:" + (r ? to_compact(*r) : r.error()));
    });
  }
  // Sends a call and waits for its reply.
  Result<Json> call(std::string_view name, std::string_view args = "{}") {
    auto reply = send(name, args);
    if (reply.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return Err("no reply");
    return reply.get();
  }

  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& e : app->events()) names.push_back(e.name);
    return names;
  }
  std::optional<Json> event(std::string_view name) const {
    for (const auto& e : app->events())
      if (e.name == name) return e.payload;
    return std::nullopt;
  }
  bool wait_for_event(std::string_view name,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
    return eventually([&] { return event(name).has_value(); }, limit);
  }
  std::filesystem::path recordings_dir() const { return dir / "rec" / ".signed-out"; }
  // The recordings alone, without the sidecars their finishers write beside them.
  std::vector<std::filesystem::path> recording_files() const {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(recordings_dir()))
      if (e.path().string().ends_with(".ogg.age")) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
  }
  std::string backend_log() const {
    return std::filesystem::exists(backend_log_path()) ? read_text(backend_log_path()) : "";
  }

  TempDir dir;
  std::shared_ptr<AppState> state = make_state();
  CapturingConsole console;
  std::shared_ptr<FakeAppHandle> app = std::make_shared<FakeAppHandle>();
  std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
  std::shared_ptr<LoopbackScript> loopback = std::make_shared<LoopbackScript>();
  std::shared_ptr<SinkRecord> sink = std::make_shared<SinkRecord>();
  RecorderServices services;
  std::optional<ScopedRecorderServices> scoped;
  std::unique_ptr<Dispatcher> dispatcher;
};

// Holds the first question about the devices (a start's snapshot) on the asking thread
// until released, so a test can act exactly while that start is pending; later questions
// (a recorder thread's own) go through.
class HeldSnapshot {
 public:
  static std::shared_ptr<HeldSnapshot> on(FakeAudioHost& host) {
    auto held = std::make_shared<HeldSnapshot>();
    host.on_device_query = [held] { held->on_query(); };
    return held;
  }
  // True once the start waits there (false only after the safety limit).
  bool wait_until_held() {
    std::unique_lock lock(m_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held_; });
  }
  void release() {
    std::lock_guard lock(m_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  void on_query() {
    std::unique_lock lock(m_);
    if (held_) return;
    held_ = true;
    changed_.notify_all();
    // A test that failed before releasing it must not leave the start hanging for good.
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return released_; });
  }

  std::mutex m_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

}  // namespace galvorue::testing::recorder
