// The setup step and the close request of window main.
#include <gtest/gtest.h>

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

class StartupTest : public ::testing::Test {
 protected:
  StartupTest() { set_backend_log_dir(dir / "data"); }
  testing::CapturingConsole console;
  testing::TempDir dir;
  FakeAppHandle app{kInlineWithMain};
  std::shared_ptr<AppState> state = AppState::create(MapEnv{}, app_paths_from(dir / "data", dir / "docs"));
};

TEST_F(StartupTest, SetupStoresTheDefaultDeviceAndStartsThePresenceServer) {
  std::string served_version;
  SetupDeps deps{[] { return std::optional<Result<std::string>>(std::string("USB Mic")); },
                 [&](const std::string& version) { served_version = version; }};
  ASSERT_TRUE(setup(app, *state, deps));
  EXPECT_EQ(state->current_device.read_or(""), "USB Mic");
  EXPECT_EQ(served_version, "0.1.1");
  auto out = console.out_lines();
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[out.size() - 2], "[GalvoRue] Application starting...");
  EXPECT_EQ(out.back(), "[GalvoRue] Application ready");
}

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
    auto fresh = AppState::create(MapEnv{}, app_paths_from(dir / "data", dir / "docs"));
    SetupDeps deps{[&] { return c.device; }, nullptr};
    ASSERT_TRUE(setup(app, *fresh, deps)) << c.name;
    EXPECT_EQ(fresh->current_device.read_or(""), c.stored) << c.name;
  }
}

TEST_F(StartupTest, CloseRequestOfMainExitsWithZeroWhenIdle) {
  on_close_requested(app, *state, "main");
  EXPECT_EQ(app.exit_codes(), std::vector<int>{0});
  on_close_requested(app, *state, "Main");
  on_close_requested(app, *state, "other");
  EXPECT_EQ(app.exit_codes(), std::vector<int>{0});
}

TEST_F(StartupTest, CloseRequestWhileRecordingIsRefusedWithBannerAndWarning) {
  state->is_recording.set_if_ok(true);
  on_close_requested(app, *state, "main");
  EXPECT_TRUE(app.exit_codes().empty());
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].name, "critical-banner");
  EXPECT_EQ(app.events()[0].payload,
            Json("A recording is in progress. Please Finish the recording before quitting."));
  const std::string log = testing::read_text(backend_log_path());
  EXPECT_NE(log.find("][WARN] Close blocked while recording"), std::string::npos) << log;
}

}  // namespace
}  // namespace galvorue
