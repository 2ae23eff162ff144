// The tray: building it, and what each menu item does to the recorder, the window,
// the browser and the process.
#include "startup/tray_menu.h"

#include <gtest/gtest.h>

#include "support/desktop_port_fakes.h"
#include "unit/services/recorder/recorder_rig.h"

namespace galvorue {
namespace {

using testing::recorder::eventually;
using testing::recorder::FakeRecorders;

// Ids and texts of tray_menu_items() must match in order; the byte-length check on the second text
// also pins its escaped ending.
TEST(TrayMenuItems, AreTheFiveItemsInOrderWithTheirExactTexts) {
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& item : tray_menu_items()) items.emplace_back(item.id, item.text);
  EXPECT_EQ(items, (std::vector<std::pair<std::string, std::string>>{
                       {"open", "Open GalvoRue"},
                       {"account_settings", "Account settings (web)\xE2\x80\xA6"},
                       {"start", "Start Recording"},
                       {"stop", "Finish Recording"},
                       {"quit", "Quit"}}));
  EXPECT_EQ(items[1].second.size(), 25u);
}

// The fixture builds on RecorderRig: recordings start through fake recorders, apply() follows the
// change to services, and a fake main window is added for the open item.
class Tray : public testing::recorder::RecorderRig {
 protected:
  Tray() {
    services.start_recorder = testing::recorder::fake_recorder_starter(recorders);
    apply();
    app->windows.emplace("main", std::make_unique<testing::FakeWindow>("main"));
  }
  // Sends one id through on_tray_menu_event, then waits for the task queue to drain so that the
  // effects of a start are visible when it returns; starter lets a test replace the thread starter
  // the handler is given.
  void click(std::string_view id, const ThreadStarter& starter = default_thread_starter()) {
    on_tray_menu_event(ctx(), id, recorder_services(), starter);
    app->tasks_.wait_idle();  // a start runs as a task
  }
  // Counts the events with this name that the fake app has recorded so far.
  size_t count(std::string_view name) const {
    size_t n = 0;
    for (const auto& e : app->events()) n += e.name == name;
    return n;
  }
  // Shared with the starter made in the constructor, so tests can set spawn_error or read gains
  // after construction.
  std::shared_ptr<FakeRecorders> recorders = std::make_shared<FakeRecorders>();
};

// build_tray hands the spec to the tray and wires its clicks to the handler; on success the icon
// is 32 wide and one line is printed.
TEST_F(Tray, BuildShowsTheMenuAndHandsClicksToTheHandler) {
  testing::FakeTray tray;
  std::vector<std::string> clicked;
  ASSERT_TRUE(build_tray(*app, tray, [&](std::string_view id) { clicked.emplace_back(id); }));
  ASSERT_TRUE(tray.spec);
  EXPECT_EQ(tray.spec->items.size(), 5u);
  EXPECT_EQ(tray.spec->icon.width, 32u);
  tray.click("stop");
  EXPECT_EQ(clicked, std::vector<std::string>{"stop"});
  EXPECT_EQ(console.out_lines(), std::vector<std::string>{"[GalvoRue] System tray initialized"});
}

// Two failure paths: a missing icon fails before the tray ever gets a spec, and a tray error is
// returned unchanged; neither prints to stdout.
TEST_F(Tray, BuildFailsWithoutAnIconOrWhenTheTrayFails) {
  testing::FakeTray tray;
  app->icon.reset();
  auto built = build_tray(*app, tray, [](std::string_view) {});
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "default_window_icon() is missing; cannot build tray icon");
  EXPECT_FALSE(tray.spec);

  // A 32 by 32 icon at 4 bytes a pixel is 4096 bytes, so the icon check passes and the tray's
  // error decides the outcome.
  app->icon = Rgba32Icon{32, 32, std::vector<uint8_t>(32 * 32 * 4)};
  tray.error = "no menu";
  built = build_tray(*app, tray, [](std::string_view) {});
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "no menu");
  EXPECT_TRUE(console.out_lines().empty());
}

// Open calls show and then focus on main; with no window it writes an error line to stderr and
// nothing to stdout.
TEST_F(Tray, OpenShowsAndFocusesTheWindowAndReportsItsFailure) {
  click("open");
  EXPECT_EQ(app->windows.at("main")->calls, (std::vector<std::string>{"show", "focus"}));
  EXPECT_TRUE(console.err_lines().empty());
  app->windows.clear();
  click("open");
  EXPECT_TRUE(console.out_lines().empty());
  EXPECT_EQ(console.err_lines(),
            std::vector<std::string>{"[GalvoRue] Tray: open window failed: Main window not found"});
}

TEST_F(Tray, AccountSettingsOpensTheSettingsPageOfTheWebApplication) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://web.example", "https://web.example/dashboard/settings"},
      {"https://web.example//", "https://web.example/dashboard/settings"},
      {"https://web.example/app/", "https://web.example/app/dashboard/settings"},
  };
  for (const auto& [web, opened] : cases) {
    state->web_url = web;
    click("account_settings");
    EXPECT_EQ(app->opened_urls().back(), opened);
  }
  // An open failure is written to stderr with the browser's error text.
  app->open_error = "no browser";
  click("account_settings");
  EXPECT_EQ(console.err_lines(),
            std::vector<std::string>{"[GalvoRue] Tray: open account settings failed: no browser"});
}

// A second start while recording opens no second file but still emits recording-status-changed, so
// two clicks give two events.
TEST_F(Tray, StartRecordsOnceAndAlwaysAnnouncesTheStatus) {
  click("start");
  EXPECT_EQ(state->is_recording.read_or(false), true);
  click("start");
  EXPECT_EQ(recording_files().size(), 1u);
  EXPECT_EQ(count("recording-status-changed"), 2u);
  EXPECT_EQ(console.out_lines().front(), "[GalvoRue] Tray: Start Recording clicked");
  EXPECT_TRUE(console.err_lines().empty());
}

// Each failure text goes to stderr, to a critical-banner event and to an ERROR line in the backend
// log, and exactly one status event follows; in the poisoned case read_or falls back to false.
TEST_F(Tray, StartAndFinishFailuresAreShownInTheWindowAndLogged) {
  struct Case {
    const char* item;
    std::function<void()> arrange;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"start", [this] { recorders->spawn_error = "no threads left"; },
       "Error starting recording: Failed to start recorder thread: no threads left"},
      {"stop", [this] { testing::poison(state->is_recording); },
       "Error stopping recording: Failed to acquire lock: poisoned lock: another task failed inside"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    // Only the app is replaced for each case, so event counts start at zero; state is shared
    // across the cases.
    app = std::make_shared<testing::FakeAppHandle>();
    c.arrange();
    click(c.item);
    EXPECT_EQ(console.err_lines().back(), "[GalvoRue] " + c.text);
    EXPECT_EQ(event("critical-banner").value_or(Json()), Json(c.text));
    EXPECT_NE(backend_log().find("][ERROR] " + c.text + "\n"), std::string::npos) << backend_log();
    EXPECT_EQ(count("recording-status-changed"), 1u);
    EXPECT_EQ(state->is_recording.read_or(false), false);
  }
}

// HeldSnapshot holds the start until release(); a stop that arrives in that window cancels it, so
// no file is written and no recorder thread is started.
TEST_F(Tray, FinishWhileTheStartIsStillPendingCancelsIt) {
  auto held = testing::recorder::HeldSnapshot::on(*host);
  on_tray_menu_event(ctx(), "start", recorder_services());
  ASSERT_TRUE(held->wait_until_held());
  on_tray_menu_event(ctx(), "stop", recorder_services());
  held->release();
  ASSERT_TRUE(app->tasks_.wait_idle());

  EXPECT_TRUE(recording_files().empty());
  EXPECT_TRUE(recorders->gains.empty()) << "a recorder thread was started";
  EXPECT_EQ(state->is_recording.read_or(true), false);
  EXPECT_EQ(count("recording-status-changed"), 2u);  // the finish's and the start's, both idle
  // Every event, not only the status ones, must report idle.
  for (const auto& e : app->events())
    EXPECT_EQ(e.payload, Json::parse(R"({"is_recording":false,"is_paused":false})")) << e.name;
  EXPECT_TRUE(console.err_lines().empty());
}

// Runs twice: quit comes while the start is held, and the start either stays pending until
// finish_recordings_before_exit or commits first. No file is left unfinished; only a committed
// start yields a file, a finished sink and a recording-saved event.
TEST_F(Tray, QuitDuringAPendingStartLeavesNoUnfinishedFile) {
  // A real recorder thread with a sink that tells whether the file was finished.
  services.start_recorder = spawn_recorder_thread;
  apply();
  struct Case {
    const char* name;
    bool commits_before_the_end;
  };
  for (const auto& c :
       {Case{"still pending when the loop ends", false}, Case{"committed before the loop ends", true}}) {
    SCOPED_TRACE(c.name);
    // A fresh state, app and sink for each case, and a new held snapshot on host.
    state = make_state();
    app = std::make_shared<testing::FakeAppHandle>();
    sink->reset();
    auto held = testing::recorder::HeldSnapshot::on(*host);
    on_tray_menu_event(ctx(), "start", recorder_services());
    ASSERT_TRUE(held->wait_until_held());
    on_tray_menu_event(ctx(), "quit", recorder_services());
    // Quit exits with 0 here, because the held start is not yet recording.
    EXPECT_EQ(app->exit_code(), 0);
    if (c.commits_before_the_end) {
      held->release();
      ASSERT_TRUE(app->tasks_.wait_idle());
      ASSERT_EQ(state->is_recording.read_or(false), true);
    }
    // What the program does once its event loop has ended.
    EXPECT_TRUE(finish_recordings_before_exit(ctx(), std::chrono::seconds(5)));
    // Releasing after the finish lets a still-pending start go on; the checks below show it then
    // records nothing.
    held->release();
    ASSERT_TRUE(app->tasks_.wait_idle());

    EXPECT_EQ(state->is_recording.read_or(true), false);
    EXPECT_EQ(recordings_in_flight().active(), 0u);
    EXPECT_EQ(recording_files().size(), c.commits_before_the_end ? 1u : 0u);
    EXPECT_EQ(sink->finished, c.commits_before_the_end);
    EXPECT_FALSE(sink->dropped_unfinished);
    EXPECT_EQ(count("recording-saved"), c.commits_before_the_end ? 1u : 0u);
  }
}

// With nothing recording, stop prints its line and emits only the status event, saving nothing.
TEST_F(Tray, FinishWhileIdleOnlyAnnouncesTheStatus) {
  click("stop");
  EXPECT_EQ(console.out_lines().front(), "[GalvoRue] Tray: Finish Recording clicked");
  EXPECT_EQ(count("recording-status-changed"), 1u);
  EXPECT_EQ(count("recording-saved"), 0u);
}

// The saved event's path is the file the start created; saving happens apart from the click, so
// the test waits for the event.
TEST_F(Tray, FinishSavesTheRecordingThroughTheFinisher) {
  click("start");
  const auto file = recording_files().at(0);
  click("stop");
  ASSERT_TRUE(wait_for_event("recording-saved"));
  EXPECT_EQ(event("recording-saved")->at("path"), Json(file.string()));
  EXPECT_EQ(state->is_recording.read_or(true), false);
  EXPECT_EQ(count("recording-status-changed"), 2u);
}

// The finisher's thread cannot be started, so the save runs on the clicking thread:
// recording-saved is already counted, nothing is in flight even with a zero wait, and the spawn
// error is printed.
TEST_F(Tray, FinishWithoutAFinisherThreadStillCompletesTheFileBeforeReturning) {
  click("start");
  click("stop", [](std::function<void()>) -> Result<JoinHandle> { return Err("failed to spawn thread"); });
  // Joined on the spot: the announcement is already there when the click returns.
  EXPECT_EQ(count("recording-saved"), 1u);
  EXPECT_TRUE(recordings_in_flight().wait_until_idle(std::chrono::milliseconds(0)));
  EXPECT_EQ(
      console.err_lines(),
      std::vector<std::string>{"[GalvoRue] Failed to start the recording finisher: failed to spawn thread"});
}

// Quit while recording leaves no exit code and raises a banner and a WARN log line; after stop and
// the saved event, quit exits with 0 and prints its line last.
TEST_F(Tray, QuitIsRefusedWhileRecordingAndEndsTheProgramOtherwise) {
  click("start");
  click("quit");
  EXPECT_EQ(app->exit_code(), std::nullopt);
  ASSERT_EQ(count("critical-banner"), 1u);
  EXPECT_EQ(event("critical-banner").value(),
            Json("A recording is in progress. Please Finish the recording before quitting."));
  EXPECT_NE(backend_log().find("][WARN] Quit blocked while recording"), std::string::npos) << backend_log();

  click("stop");
  ASSERT_TRUE(wait_for_event("recording-saved"));
  click("quit");
  EXPECT_EQ(app->exit_code(), 0);
  EXPECT_EQ(console.out_lines().back(), "[GalvoRue] Tray: Quit clicked");
}

// A poisoned is_recording does not block quit.
TEST_F(Tray, QuitWithAPoisonedRecordingFlagEndsTheProgram) {
  testing::poison(state->is_recording);
  click("quit");
  EXPECT_EQ(app->exit_code(), 0);
}

// Ids are matched exactly: a change of case, an empty id or a trailing space all fall to the
// unknown branch, which only prints a line.
TEST_F(Tray, AnyOtherIdIsOnlyReported) {
  for (const char* id : {"Open", "QUIT", "", "start "}) click(id);
  EXPECT_EQ(console.out_lines(), std::vector<std::string>(4, "[GalvoRue] Tray: Unknown menu item clicked"));
  EXPECT_TRUE(app->events().empty());
  EXPECT_TRUE(app->opened_urls().empty());
  EXPECT_EQ(app->exit_code(), std::nullopt);
}

}  // namespace
}  // namespace galvorue
