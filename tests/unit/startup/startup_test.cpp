// The setup step and the close request of window main.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <future>

#include "foundation/backend_log.h"
#include "startup/setup.h"
#include "startup/window_events.h"
#include "support/fake_app_handle.h"
#include "support/fakes.h"

namespace galvorue {
namespace {

using testing::FakeAppHandle;
using testing::FakeAppHandleOptions;

// Tasks run inside spawn(), so what a command starts has ended when it returns.
constexpr FakeAppHandleOptions kInlineWithMain{.inline_tasks = true, .main_window = true};

// Each test gets a fresh temp dir, a console capture and an app handle that runs tasks inside
// spawn() and has a main window; the state's data path and the backend log both point at the dir's
// data subdirectory.
class StartupTest : public ::testing::Test {
 protected:
  // The body runs after every member, dir included, is built; backend_log_path() in the close test
  // reads from the directory set here.
  StartupTest() { set_backend_log_dir(dir / "data"); }
  testing::CapturingConsole console;
  testing::TempDir dir;
  FakeAppHandle app{kInlineWithMain};
  std::shared_ptr<AppState> state = AppState::create(MapEnv{}, app_paths_from(dir / "data", dir / "docs"));
};

// Setup hands back a handle for the default-device read; once it is joined, the stub's answer is
// the stored device. The second dependency receives the version given to the presence server,
// which the test expects to be 0.1.1.
TEST_F(StartupTest, SetupStoresTheDefaultDeviceAndStartsThePresenceServer) {
  std::string served_version;
  SetupDeps deps{[] { return std::optional<Result<std::string>>(std::string("USB Mic")); },
                 [&](const std::string& version) { served_version = version; }};
  auto device_read = setup(app, *state, deps);
  ASSERT_TRUE(device_read);
  EXPECT_TRUE(device_read->join());
  EXPECT_EQ(state->current_device.read_or(""), "USB Mic");
  EXPECT_EQ(served_version, "0.1.1");
  auto out = console.out_lines();
  // Other lines may come first; only the last two are pinned, starting and then ready.
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[out.size() - 2], "[GalvoRue] Application starting...");
  EXPECT_EQ(out.back(), "[GalvoRue] Application ready");
}

// An absent device is stored as No device and a read error as Unknown; the error's own text is not
// stored.
TEST_F(StartupTest, SetupDeviceCases) {
  struct Case {
    const char* name;
    std::optional<Result<std::string>> device;
    const char* stored;
  };
  const Case cases[] = {
      {"no device", std::nullopt, "No device"},
      {"unreadable name", std::optional<Result<std::string>>(std::unexpected(std::string("bad name"))),
       "Unknown"},
  };
  for (const auto& c : cases) {
    // A fresh state for each case, so the first case's stored name cannot carry into the second.
    auto fresh = AppState::create(MapEnv{}, app_paths_from(dir / "data", dir / "docs"));
    // The null second dependency means these cases expect setup to succeed with no presence-server
    // callback.
    SetupDeps deps{[&] { return c.device; }, nullptr};
    auto device_read = setup(app, *fresh, deps);
    ASSERT_TRUE(device_read) << c.name;
    EXPECT_TRUE(device_read->join()) << c.name;
    EXPECT_EQ(fresh->current_device.read_or(""), c.stored) << c.name;
  }
}

// A default-device read that answers only when the test says so, as a sound server that
// is slow to answer. Without a release it gives up after a while, so a setup that waits
// for it ends (late) instead of hanging.
class HeldDeviceRead {
 public:
  // The returned closure records the name of the thread it runs on, then blocks until release() or
  // ten seconds pass, and answers with answer either way.
  std::function<std::optional<Result<std::string>>()> read(std::string answer) {
    return [this, answer] {
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      thread_name = name;
      (void)released_.wait_for(std::chrono::seconds(10));
      return std::optional<Result<std::string>>(answer);
    };
  }
  // Satisfies the promise; as with any std::promise, a second call would throw std::future_error.
  void release() { release_.set_value(); }
  std::string thread_name;

 private:
  std::promise<void> release_;
  // Shared so the closure can wait without taking the future; it is built from release_, which
  // must be declared above it for that to work.
  std::shared_future<void> released_ = release_.get_future().share();
};

// queue_main_posts holds whatever is posted to the main thread until run_main_posts(), so the
// answer is seen in two steps: read on a background thread, then stored on main.
TEST_F(StartupTest, SetupDoesNotWaitForTheDefaultDeviceWhichIsStoredFromTheMainThread) {
  FakeAppHandle queued{{.inline_tasks = true, .main_window = true, .queue_main_posts = true}};
  HeldDeviceRead held;
  SetupDeps deps;
  deps.default_input_device_name = held.read("USB Mic");
  auto device_read = setup(queued, *state, deps);
  ASSERT_TRUE(device_read);
  // Ready is printed while the read is still held, which shows setup did not wait for it.
  EXPECT_EQ(console.out_lines().back(), "[GalvoRue] Application ready");
  // Before any answer arrives, the stored device reads No device.
  EXPECT_EQ(state->current_device.read_or(""), "No device");
  held.release();
  EXPECT_TRUE(device_read->join());
  // The read ran on the thread named kDeviceReadThreadName, not on the test thread.
  EXPECT_EQ(held.thread_name, kDeviceReadThreadName);
  EXPECT_EQ(state->current_device.read_or(""), "No device");  // the answer waits for the main thread
  // Only running the queued main-thread posts stores the answer.
  queued.run_main_posts();
  EXPECT_EQ(state->current_device.read_or(""), "USB Mic");
}

// A name stored while the default read is held survives that read's answer, so the default does
// not overwrite a device set in the meantime.
TEST_F(StartupTest, ADeviceChosenWhileTheDefaultIsReadStays) {
  HeldDeviceRead held;
  SetupDeps deps;
  deps.default_input_device_name = held.read("USB Mic");
  auto device_read = setup(app, *state, deps);
  ASSERT_TRUE(device_read);
  state->current_device.set_if_ok("Headset");  // as a selection or a recording's start stores it
  held.release();
  EXPECT_TRUE(device_read->join());
  EXPECT_EQ(state->current_device.read_or(""), "Headset");
}

// Only the exact label main closes; Main and other are ignored, so the exit codes stay a single 0.
TEST_F(StartupTest, CloseRequestOfMainExitsWithZeroWhenIdle) {
  on_close_requested(app, *state, "main");
  EXPECT_EQ(app.exit_codes(), std::vector<int>{0});
  on_close_requested(app, *state, "Main");
  on_close_requested(app, *state, "other");
  EXPECT_EQ(app.exit_codes(), std::vector<int>{0});
}

// With is_recording set, no exit code is recorded; instead one critical-banner event carries the
// message and a WARN line goes to the backend log.
TEST_F(StartupTest, CloseRequestWhileRecordingIsRefusedWithBannerAndWarning) {
  state->is_recording.set_if_ok(true);
  on_close_requested(app, *state, "main");
  EXPECT_TRUE(app.exit_codes().empty());
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].name, "critical-banner");
  EXPECT_EQ(app.events()[0].payload,
            Json("A recording is in progress. Please Finish the recording before quitting."));
  // Log lines carry a prefix that ends in a bracket; the search matches from that bracket on.
  const std::string log = testing::read_text(backend_log_path());
  EXPECT_NE(log.find("][WARN] Close blocked while recording"), std::string::npos) << log;
}

}  // namespace
}  // namespace galvorue
