// The setup steps around the desktop: the tray first, then the process's own links,
// then the scheme registration; a tray failure ends setup, a registration failure does not.
#include <gtest/gtest.h>

#include "app/deep_links.h"
#include "foundation/backend_log.h"
#include "startup/setup.h"
#include "support/fake_app_handle.h"
#include "support/fakes.h"

namespace galvorue {
namespace {

// Each fake dependency appends its name to steps, so the tests can compare the order setup ran
// them in.
class SetupSteps : public ::testing::Test {
 protected:
  // tray_error and scheme_error, when set, make the tray or the scheme registration step fail with
  // that text.
  SetupDeps deps(std::optional<std::string> tray_error, std::optional<std::string> scheme_error) {
    SetupDeps d;
    d.default_input_device_name = [this] {
      steps.push_back("device");
      // An empty optional gives the device step no result to report.
      return std::optional<Result<std::string>>();
    };
    d.build_tray = [this, tray_error]() -> Status {
      steps.push_back("tray");
      return tray_error ? Status(Err(*tray_error)) : Ok();
    };
    d.register_schemes = [this, scheme_error]() -> Status {
      // Records how many deep links were pending when registration ran, proving whether the
      // process's own link arrived first.
      steps.push_back("schemes, " + std::to_string(drain_pending_deep_links(*state).size()) + " queued");
      return scheme_error ? Status(Err(*scheme_error)) : Ok();
    };
    // The executable path, then one link argument.
    d.arguments = {"/usr/bin/galvorue", "galvorue://auth/callback?token=t"};
    return d;
  }

  // Setup, and then the end of the device read it started.
  Status run_setup(const SetupDeps& d) {
    // TRY returns the setup error at once; otherwise setup hands back the device read it started.
    JoinHandle device_read = TRY(setup(app, *state, d));
    // Joining ensures the device step has been recorded before any assertion.
    device_read.join();
    return Ok();
  }

  testing::CapturingConsole console;
  testing::TempDir dir;
  testing::FakeAppHandle app{{.inline_tasks = true, .main_window = true}};
  std::shared_ptr<AppState> state = AppState::create(MapEnv{}, app_paths_from(dir / "data", dir / "docs"));
  std::vector<std::string> steps;
};

TEST_F(SetupSteps, TrayThenOwnLinksThenSchemesThenTheRest) {
  ASSERT_TRUE(run_setup(deps(std::nullopt, std::nullopt)));
  // The tray runs first, the registration sees the one queued link, and the device read comes
  // last.
  EXPECT_EQ(steps, (std::vector<std::string>{"tray", "schemes, 1 queued", "device"}));
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0],
            (testing::FakeAppHandle::Event{"deep-link-opened", "galvorue://auth/callback?token=t"}));
  EXPECT_EQ(console.out_lines().back(), "[GalvoRue] Application ready");
}

TEST_F(SetupSteps, OtherArgumentsQueueNothing) {
  auto d = deps(std::nullopt, std::nullopt);
  // Neither the flag nor the upper-case scheme is queued.
  d.arguments = {"/usr/bin/galvorue", "--verbose", "GALVORUE://x"};
  ASSERT_TRUE(run_setup(d));
  EXPECT_EQ(steps.at(1), "schemes, 0 queued");
  EXPECT_TRUE(app.events().empty());
}

TEST_F(SetupSteps, ATrayFailureEndsSetupBeforeAnyLinkIsTaken) {
  auto ready = run_setup(deps("default_window_icon() is missing; cannot build tray icon", std::nullopt));
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error(), "default_window_icon() is missing; cannot build tray icon");
  // After the tray fails, no other step runs and no link event is emitted.
  EXPECT_EQ(steps, std::vector<std::string>{"tray"});
  EXPECT_TRUE(app.events().empty());
  EXPECT_EQ(console.out_lines().back(), "[GalvoRue] Application starting...");
}

TEST_F(SetupSteps, ARegistrationFailureIsPrintedAndLoggedAndTheStartGoesOn) {
  // The registration failure goes to stderr and the backend log, yet setup still succeeds and runs
  // every step.
  auto ready = run_setup(deps(std::nullopt, "Failed to write mimeapps.list: Permission denied"));
  ASSERT_TRUE(ready);
  EXPECT_EQ(console.err_lines(),
            std::vector<std::string>{
                "[GalvoRue] deep_link register_all error: Failed to write mimeapps.list: Permission denied"});
  EXPECT_NE(testing::read_text(backend_log_path())
                .find("deep_link register_all error: Failed to write mimeapps.list: Permission denied"),
            std::string::npos);
  EXPECT_EQ(steps, (std::vector<std::string>{"tray", "schemes, 1 queued", "device"}));
  EXPECT_EQ(console.out_lines().back(), "[GalvoRue] Application ready");
}

}  // namespace
}  // namespace galvorue
