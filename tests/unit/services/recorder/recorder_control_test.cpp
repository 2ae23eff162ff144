/*
 * Drives the recording commands through the dispatcher against fake recorder threads and a clock
 * the test moves, then checks replies, console and log lines, events, and the files left in the
 * recordings folder. The fixture wires the fake clock and recorder starter into the services and
 * applies them. start_the_program_again swaps in fresh state, app and dispatcher while the folders
 * stay, so tests see what survives a restart. StopDuringStart holds the device snapshot so a stop
 * or an exit can land inside a start. FinalizeRecording covers the sidecar written at the stop and
 * by finalize_recording. SidecarRetry covers a sidecar whose first write failed and is retried by
 * later queue reads, starts or the exit.
 */
#include "services/recorder/recorder_control.h"

#include <gtest/gtest.h>

#include <cmath>

#include "recorder_rig.h"
#include "services/library/upload_sidecar.h"
#include "services/recorder/finalize_recording.h"
#include "services/recorder/recording_sidecar.h"
#include "services/uploads/single_upload.h"
#include "util/text.h"

namespace galvorue {
namespace {

using namespace std::chrono_literals;
using testing::recorder::FakeRecorders;

// The control side against a recorder thread that only listens, on a clock the test moves.
class RecorderControl_ : public testing::recorder::RecorderRig {
 protected:
  // Services are read when apply() runs, so tests that change a service later call apply() again.
  RecorderControl_() {
    services.clock = &clock;
    services.start_recorder = testing::recorder::fake_recorder_starter(recorders);
    apply();
  }
  // Only elapsed_ms is used here; tests that need is_recording or is_paused read the whole reply.
  int64_t clock_elapsed() { return call("get_recording_clock")->at("elapsed_ms").get<int64_t>(); }
  // A new program on the same folders, with nothing in memory from this one.
  void start_the_program_again() {
    state = make_state();
    app = std::make_shared<testing::FakeAppHandle>();
    dispatcher = std::make_unique<Dispatcher>(state, app);
    register_all_commands(*dispatcher);
  }
  // Waits for the stop's recording-saved event and returns its payload, or a null Json after the
  // failed expectation.
  Json saved_payload() {
    EXPECT_TRUE(wait_for_event("recording-saved"));
    return event("recording-saved").value_or(Json());
  }

  testing::FakeClock clock;
  // Shared with the fake starter, so the test sees the gain of each recorder started and every
  // control message sent to it.
  std::shared_ptr<FakeRecorders> recorders = std::make_shared<FakeRecorders>();
};

TEST_F(RecorderControl_, StartAnnouncesTheFileAndASecondStartChangesNothing) {
  ASSERT_EQ(call("start_recording").value(), Json(true));
  // A second start while recording answers false and creates no second file.
  ASSERT_EQ(call("start_recording").value(), Json(false));
  auto files = recording_files();
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  // The name carries the fake clock's local time to the second, then the .ogg.age extensions.
  EXPECT_EQ(name, "recording_" + clock.local_format("%Y-%m-%d_%H-%M-%S") + ".ogg.age");
  EXPECT_EQ(console.out_lines(),
            (std::vector<std::string>{
                "[GalvoRue] Command: start_recording invoked",
                "[GalvoRue] Recording (MIXED (mic + system loopback)) to: " + files[0].string(),
                "[GalvoRue] Recording initiated: " + name,
                "[GalvoRue] Command: start_recording invoked",
                "[GalvoRue] Recording is already in progress",
            }));
  // Log line, body, status event, reply: the event reaches the page before the answer.
  EXPECT_EQ(app->timeline(),
            (std::vector<std::string>{"event:recording-status-changed", "reply:true", "reply:false"}));
  // Start emits exactly this payload: recording and not paused.
  EXPECT_EQ(event("recording-status-changed").value(),
            Json::parse(R"({"is_recording":true,"is_paused":false})"));
  EXPECT_NE(backend_log().find("][INFO] Recording (MIXED (mic + system loopback)) to: " + files[0].string()),
            std::string::npos);
  // Owner read and write only.
  EXPECT_EQ(testing::file_mode(files[0]), 0600u);
  // Exactly one recorder was started, at gain 1.0.
  EXPECT_EQ(recorders->gains, std::vector<float>{1.0f});
}

TEST_F(RecorderControl_, StopWhileIdleSaysSoAndEmitsNothing) {
  // An idle stop answers false, prints its reason and emits no event.
  EXPECT_EQ(call("stop_recording").value(), Json(false));
  EXPECT_EQ(console.out_lines(), (std::vector<std::string>{"[GalvoRue] Command: stop_recording invoked",
                                                           "[GalvoRue] No recording in progress"}));
  EXPECT_TRUE(app->events().empty());
}

TEST_F(RecorderControl_, PauseAndResumeAnswerWhetherTheStateChangedButAlwaysTellTheRecorder) {
  // No recorder exists yet, so this pause sends nothing and is not among the four messages checked
  // below.
  EXPECT_EQ(call("pause_recording").value(), Json(false));  // nothing runs
  ASSERT_TRUE(call("start_recording"));
  // A resume while not paused answers false but is still sent; it is the first message.
  EXPECT_EQ(call("resume_recording").value(), Json(false));
  EXPECT_EQ(call("pause_recording").value(), Json(true));
  EXPECT_EQ(call("pause_recording").value(), Json(false));
  EXPECT_EQ(call("get_recording_status").value(), Json::parse(R"({"is_recording":true,"is_paused":true})"));
  EXPECT_EQ(call("resume_recording").value(), Json(true));
  // Messages reach the recorder thread asynchronously, so the test polls until all four have
  // arrived.
  EXPECT_TRUE(testing::recorder::eventually([&] { return recorders->messages().size() == 4; }));
  EXPECT_EQ(recorders->messages(),
            (std::vector<RecorderControl>{RecorderControl::kResume, RecorderControl::kPause,
                                          RecorderControl::kPause, RecorderControl::kResume}));
  // A status event only for the two calls that answered true, besides the start.
  auto timeline = app->timeline();
  // The start, the pause that answered true and the resume that answered true make 3 events.
  EXPECT_EQ(std::count(timeline.begin(), timeline.end(), "event:recording-status-changed"), 3);
}

TEST_F(RecorderControl_, TheClockCountsRunningTimeOnlyAndStopHandsItToTheSavedEvent) {
  ASSERT_TRUE(call("start_recording"));
  clock.advance(10s);
  ASSERT_TRUE(call("pause_recording"));
  clock.advance(5s);
  // 10 s running, then 5 s paused that are not counted: 10000 ms.
  EXPECT_EQ(clock_elapsed(), 10'000);
  ASSERT_TRUE(call("resume_recording"));
  clock.advance(5s);
  // Plus 5 s after the resume: 15000 ms.
  EXPECT_EQ(clock_elapsed(), 15'000);
  ASSERT_EQ(call("stop_recording").value(), Json(true));
  // After the stop the clock reads idle and zero; the 15000 ms go to the saved event instead.
  EXPECT_EQ(call("get_recording_clock").value(),
            Json::parse(R"({"is_recording":false,"is_paused":false,"elapsed_ms":0})"));
  Json saved = saved_payload();
  EXPECT_EQ(saved["elapsedMs"], 15'000);
  EXPECT_EQ(saved["path"], recording_files()[0].string());
  // Stop is the last message the recorder receives.
  EXPECT_EQ(recorders->messages().back(), RecorderControl::kStop);
}

TEST_F(RecorderControl_, AClockSetBackNeverGivesANegativeTime) {
  ASSERT_TRUE(call("start_recording"));
  clock.advance(10s);
  // Setting wall time back an hour would make the plain difference 10000 - 3600000 ms; the clock
  // reports 0 instead.
  clock.set_wall_ms(clock.now_ms() - 3'600'000);
  EXPECT_EQ(clock_elapsed(), 0);
}

TEST_F(RecorderControl_, ARefusedKeyCreatesNothingAndLeavesTheClockRunning) {
  struct Case {
    std::string key;
    std::optional<std::string> parse_error;
    std::string text;
  };
  // A key that is only whitespace counts as missing; a key the parser refuses gives the parser's
  // text after a fixed prefix.
  const std::vector<Case> cases = {
      {"  \n", {}, "Missing env var GALVORUE_BACKEND_AGE_PUBLIC_KEY (AGE recipient public key)"},
      {"AGE-SECRET-KEY-1XYZ", "incorrect HRP", "Invalid AGE recipient public key: incorrect HRP"},
  };
  for (const auto& c : cases) {
    state->age_public_key = c.key;
    // The check must receive the key already trimmed.
    services.check_recipient = [&](std::string_view key) -> Status {
      EXPECT_EQ(key, unicode_trim(c.key));
      if (c.parse_error) return Err(*c.parse_error);
      return Ok();
    };
    apply();
    auto started = call("start_recording");
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.text);
    EXPECT_TRUE(recording_files().empty());
    EXPECT_EQ(call("get_recording_state").value(), Json(false));
    // The refused start neither resets nor stops the clock: 2 s later it reads at least 2000 ms.
    clock.advance(2s);
    EXPECT_GE(clock_elapsed(), 2000);
    // No recorder was started for either key.
    EXPECT_EQ(recorders->gains.size(), 0u);
  }
}

// The clock never advances, so both starts fall in the same second; one file carries .1 before the
// extensions, so neither replaces the other.
TEST_F(RecorderControl_, StartsInTheSameSecondKeepTheirOwnFiles) {
  ASSERT_TRUE(call("start_recording"));
  ASSERT_TRUE(call("stop_recording"));
  ASSERT_TRUE(call("start_recording"));
  auto files = recording_files();
  ASSERT_EQ(files.size(), 2u);
  const std::string stamp = clock.local_format("%Y-%m-%d_%H-%M-%S");
  EXPECT_EQ(files[0].filename(), "recording_" + stamp + ".1.ogg.age");
  EXPECT_EQ(files[1].filename(), "recording_" + stamp + ".ogg.age");
}

TEST_F(RecorderControl_, AMissingFolderOrARefusedThreadLeavesTheStateIdle) {
  // The recorder thread cannot be spawned.
  recorders->spawn_error = "Resource temporarily unavailable";
  auto refused = call("start_recording");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to start recorder thread: Resource temporarily unavailable");
  EXPECT_TRUE(recording_files().empty());
  EXPECT_EQ(call("get_recording_state").value(), Json(false));
  // Neither a file nor a current recording path remains.
  EXPECT_EQ(state->current_recording_path.read().value(), std::nullopt);

  // With the folder gone, the encrypted file cannot be created.
  std::filesystem::remove_all(recordings_dir());
  auto missing = call("start_recording");
  ASSERT_FALSE(missing);
  // rfind from position 0 returning 0 means the error begins with this text; what the OS adds
  // after it may vary.
  EXPECT_EQ(missing.error().rfind("Failed to create encrypted file: No such file or directory", 0), 0u)
      << missing.error();
  EXPECT_EQ(call("get_recording_state").value(), Json(false));
}

TEST_F(RecorderControl_, PauseAfterTheRecorderEndedFailsAndStopStillSucceeds) {
  // The fake recorder thread ends right after it starts, which closes its control channel.
  recorders->end_at_once = true;
  ASSERT_TRUE(call("start_recording"));
  // pause_recording is called on the state directly and polled until the thread has ended and the
  // send fails.
  EXPECT_TRUE(testing::recorder::eventually([&] {
    auto paused = pause_recording(*state, clock);
    return !paused && paused.error() == "Failed sending pause command: sending on a closed channel";
  }));
  // The failed pause leaves the state recording and not paused.
  EXPECT_EQ(call("get_recording_status").value(), Json::parse(R"({"is_recording":true,"is_paused":false})"));
  // Stop still succeeds, and the recording is saved.
  EXPECT_EQ(call("stop_recording").value(), Json(true));
  EXPECT_TRUE(wait_for_event("recording-saved"));
}

TEST_F(RecorderControl_, StopWithoutAFinisherThreadFinishesTheRecordingBeforeItAnswers) {
  // With no finisher thread, the stop does the finishing work itself.
  services.start_finisher = [](std::function<void()>) -> Result<JoinHandle> {
    return Err("Resource temporarily unavailable");
  };
  apply();
  ASSERT_TRUE(call("start_recording"));
  const auto file = recording_files().at(0);
  ASSERT_EQ(call("stop_recording").value(), Json(true));
  auto timeline = app->timeline();
  ASSERT_GE(timeline.size(), 3u);
  // So the saved event comes before the stop's reply, right after the stop's status event.
  EXPECT_EQ(
      std::vector<std::string>(timeline.end() - 3, timeline.end()),
      (std::vector<std::string>{"event:recording-status-changed", "event:recording-saved", "reply:true"}));
  EXPECT_EQ(event("recording-saved")->at("path"), Json(file.string()));
  // Nothing is left counted as in flight.
  EXPECT_EQ(recordings_in_flight().active(), 0u);
  EXPECT_EQ(console.err_lines(),
            std::vector<std::string>{"[GalvoRue] Failed to start the recording finisher: "
                                     "Resource temporarily unavailable"});
}

TEST_F(RecorderControl_, PoisonedLocksGiveTheirTexts) {
  // A poisoned gain lock refuses the start before any file is created.
  testing::recorder::poison(state->gain);
  auto gain = call("start_recording");
  ASSERT_FALSE(gain);
  EXPECT_EQ(gain.error(), "Failed to acquire gain lock: poisoned lock: another task failed inside");
  EXPECT_TRUE(recording_files().empty());
  // With is_recording poisoned, each of these commands fails with the same lock text.
  testing::recorder::poison(state->is_recording);
  for (auto name : {"start_recording", "stop_recording", "pause_recording", "get_recording_status"}) {
    auto r = call(name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "Failed to acquire lock: poisoned lock: another task failed inside");
  }
}

TEST_F(RecorderControl_, ExitWaitsForTheRunningRecordingToBeSaved) {
  ASSERT_TRUE(call("start_recording"));
  // Returns true once the running recording has been stopped and saved within the 5 s limit.
  EXPECT_TRUE(finish_recordings_before_exit(ctx(), 5s));
  EXPECT_TRUE(event("recording-saved").has_value());
  EXPECT_EQ(call("get_recording_state").value(), Json(false));
  EXPECT_EQ(recordings_in_flight().active(), 0u);
}

// A start waits for the sound server's devices with no lock held; a stop that comes then
// must not be lost.
class StopDuringStart : public RecorderControl_ {
 protected:
  // Releases the held snapshot first, so a start still blocked in it can finish before the rig is
  // torn down.
  void TearDown() override {
    held->release();
    RecorderControl_::TearDown();
  }
  // The new program's starts must block on the snapshot too, so the hold is set up again on the
  // kept host.
  void start_the_program_again() {
    RecorderControl_::start_the_program_again();
    held = testing::recorder::HeldSnapshot::on(*host);
  }
  // Holds the host's device snapshot, so a start waits there with no lock held until release().
  std::shared_ptr<testing::recorder::HeldSnapshot> held = testing::recorder::HeldSnapshot::on(*host);
};

TEST_F(StopDuringStart, AStopCancelsTheStartWhichRecordsNothing) {
  // send runs the start asynchronously and returns a future of its reply.
  auto start = send("start_recording");
  // The stop must arrive only once the start is blocked in the snapshot.
  ASSERT_TRUE(held->wait_until_held());
  // The stop answers true: it cancels the pending start.
  EXPECT_EQ(call("stop_recording").value(), Json(true));
  held->release();
  ASSERT_EQ(start.wait_for(10s), std::future_status::ready);
  // The released start sees the stop and answers false.
  EXPECT_EQ(start.get().value(), Json(false));

  EXPECT_TRUE(recording_files().empty());
  EXPECT_TRUE(recorders->gains.empty()) << "a recorder thread was started";
  EXPECT_EQ(call("get_recording_status").value(), Json::parse(R"({"is_recording":false,"is_paused":false})"));
  // The stop's own announcement says idle; the refused start announces nothing.
  auto timeline = app->timeline();
  ASSERT_GE(timeline.size(), 3u);
  // The stop's status event and reply come first, then the start's false reply, with no status
  // event of its own.
  EXPECT_EQ(std::vector<std::string>(timeline.begin(), timeline.begin() + 3),
            (std::vector<std::string>{"event:recording-status-changed", "reply:true", "reply:false"}));
  EXPECT_EQ(event("recording-status-changed").value(),
            Json::parse(R"({"is_recording":false,"is_paused":false})"));
  EXPECT_EQ(console.out_lines(),
            (std::vector<std::string>{
                "[GalvoRue] Command: start_recording invoked",
                "[GalvoRue] Command: stop_recording invoked",
                "[GalvoRue] \u23F9 Stop sent; the recording being started will not begin",
                "[GalvoRue] Recording not started: a stop arrived while it was starting",
            }));

  // The cancellation was for that start only.
  EXPECT_EQ(call("start_recording").value(), Json(true));
  EXPECT_EQ(recording_files().size(), 1u);
  EXPECT_EQ(call("stop_recording").value(), Json(true));
  EXPECT_EQ(call("stop_recording").value(), Json(false));
}

TEST_F(StopDuringStart, TheEndOfTheProgramRefusesAPendingStartAndFinishesALateOne) {
  struct Case {
    const char* name;
    bool commits_before_the_end;
  };
  for (const auto& c : {Case{"still pending at the end", false}, Case{"committed before the end", true}}) {
    SCOPED_TRACE(c.name);
    // Each case runs on a new program, so the previous case's exit does not refuse this case's
    // starts.
    start_the_program_again();

    auto start = send("start_recording");
    ASSERT_TRUE(held->wait_until_held());
    // Committed case: the start is released first, so it finishes and records before the exit.
    if (c.commits_before_the_end) {
      held->release();
      ASSERT_EQ(start.wait_for(10s), std::future_status::ready);
      EXPECT_EQ(start.get().value(), Json(true));
    }
    // The exit answers true in both cases: it refuses the pending start, or it stops and saves the
    // committed recording.
    EXPECT_TRUE(finish_recordings_before_exit(ctx(), 5s));
    // Releasing a start that already finished changes nothing; the pending start now finishes and
    // meets the exit.
    held->release();
    ASSERT_EQ(start.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(start.get().value(), Json(c.commits_before_the_end));
    EXPECT_EQ(call("get_recording_state").value(), Json(false));
    EXPECT_EQ(recordings_in_flight().active(), 0u);
    EXPECT_EQ(event("recording-saved").has_value(), c.commits_before_the_end);
    if (!c.commits_before_the_end) EXPECT_TRUE(recording_files().empty());
    // Nothing starts once the program is ending.
    EXPECT_EQ(call("start_recording").value(), Json(false));
    EXPECT_EQ(recording_files().size(), c.commits_before_the_end ? 1u : 0u);
  }
}

class FinalizeRecording : public RecorderControl_ {
 protected:
  // Records for `length` on the test's clock, stops, and gives the path announced; with
  // `blocked`, a folder stands where the sidecar goes from before the stop (no account,
  // root included, can write the file there), as a full disk would refuse it.
  std::string saved_path(std::chrono::milliseconds length = 0ms, bool blocked = false) {
    EXPECT_TRUE(call("start_recording"));
    clock.advance(length);
    if (blocked) {
      // The path is read while recording, because the sidecar is named after it.
      const auto running = state->current_recording_path.read().value();
      EXPECT_TRUE(running.has_value());
      if (running) std::filesystem::create_directory(running->string() + ".upload.json");
    }
    EXPECT_TRUE(call("stop_recording"));
    return saved_payload()["path"].get<std::string>();
  }
  size_t log_count(const std::string& text) const {
    const std::string log = backend_log();
    size_t n = 0;
    // Searching again from at + 1 also counts overlapping occurrences.
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  size_t event_count(std::string_view name) const {
    auto names = event_names();
    return static_cast<size_t>(std::count(names.begin(), names.end(), name));
  }
};

TEST_F(FinalizeRecording, OnlyAnAnnouncedRecordingIsAccepted) {
  std::string path = saved_path();
  // A file in the recordings folder with a recording's name, but never announced by a stop.
  auto other = (recordings_dir() / "recording_2020-01-01_00-00-00.ogg.age").string();
  testing::write_text(other, "x");
  auto refused = call("finalize_recording", Json{{"path", other}}.dump());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Not a recording saved by this app: " + other);
  // The refusal sets no last recording path and writes no sidecar.
  EXPECT_EQ(state->last_recording_path.read().value(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(other + ".upload.json"));

  // Success answers null.
  EXPECT_EQ(call("finalize_recording", Json{{"path", path}, {"durationMinutes", 0.5}}.dump()).value(),
            Json(nullptr));
  EXPECT_EQ(state->last_recording_path.read().value(), std::filesystem::path(path));
  auto sidecar = read_upload_sidecar(path);
  ASSERT_TRUE(sidecar) << sidecar.error();
  // The stop already wrote this sidecar for a 0 ms length, so it has no minutes, and the finalize
  // left it alone: the 0.5 passed above is not used.
  EXPECT_EQ(sidecar->status, UploadStatus::kPending);
  EXPECT_EQ(sidecar->session_id, std::nullopt);  // no context: no metadata at all
  EXPECT_EQ(sidecar->duration_minutes, std::nullopt);
}

// The finisher files the recording before the page hears of it, with the minutes the page
// computes from the same length; the page's finalize then leaves that sidecar as it is.
TEST_F(FinalizeRecording, TheFinisherFilesTheRecordingWithTheMinutesThePagePasses) {
  struct Case {
    std::chrono::milliseconds length;
    std::optional<double> expected;
  };
  // 750 s is 750000 ms / 60000 = 12.5 minutes; 1 ms gives 1/60000; 0 ms gives no minutes.
  for (const auto& c : std::vector<Case>{{750s, 12.5}, {1ms, 1.0 / 60000}, {0ms, {}}}) {
    SCOPED_TRACE(c.length.count());
    // A new program per case, so event lookups see only this case's events.
    start_the_program_again();
    state->recording_context.set_if_ok(RecordingContext{"s-1", "p-2", "Pat", "https://r", "soap", "x"});
    const std::string path = saved_path(c.length);
    auto written = read_upload_sidecar(path);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written->duration_minutes, c.expected);
    EXPECT_EQ(written->session_id, "s-1");
    EXPECT_EQ(written->patient_folder_name, "Pat");
    EXPECT_EQ(written->key_id, state->key_id);
    const std::string text = testing::read_text(path + ".upload.json");
    // A finalize with a different duration leaves the sidecar unchanged byte for byte.
    ASSERT_TRUE(call("finalize_recording", Json{{"path", path}, {"durationMinutes", 99}}.dump()));
    EXPECT_EQ(testing::read_text(path + ".upload.json"), text);
    EXPECT_EQ(state->last_recording_path.read().value(), std::filesystem::path(path));
    EXPECT_EQ(event_count("critical-banner"), 0u);
    // The next case's file gets its own timestamp.
    clock.advance(1s);
  }
}

// The finalize's own rule, for a recording whose sidecar is not there when it runs.
TEST_F(FinalizeRecording, DurationIsKeptOnlyWhenPositive) {
  struct Case {
    std::string duration;
    std::optional<double> expected;
  };
  // 12.5 is kept; zero, a negative value and null all mean no minutes.
  for (const auto& c : std::vector<Case>{{"12.5", 12.5}, {"0", {}}, {"-3", {}}, {"null", {}}}) {
    state->recording_context.set_if_ok(RecordingContext{"s-1", "p-2", "Pat", "https://r", "soap", "x"});
    std::string path = saved_path();
    // With the stop's sidecar removed, the finalize writes its own from the passed duration and
    // the context the stop took.
    std::filesystem::remove(path + ".upload.json");
    ASSERT_TRUE(
        call("finalize_recording", R"({"path":")" + path + R"(","durationMinutes":)" + c.duration + "}"));
    auto sidecar = read_upload_sidecar(path);
    ASSERT_TRUE(sidecar);
    EXPECT_EQ(sidecar->duration_minutes, c.expected) << c.duration;
    EXPECT_EQ(sidecar->session_id, "s-1");
    EXPECT_EQ(sidecar->patient_folder_name, "Pat");
    EXPECT_EQ(sidecar->note_type, "soap");
    // A new app and dispatcher per case, so the next saved_path waits for its own recording-saved
    // event and not this one's.
    app = std::make_shared<testing::FakeAppHandle>();
    dispatcher = std::make_unique<Dispatcher>(state, app);
    register_all_commands(*dispatcher);
    clock.advance(1s);
  }
  // NaN cannot come through JSON; the body itself treats it as absent.
  std::string path = saved_path();
  std::filesystem::remove(path + ".upload.json");
  // finalize_recording is called directly, since JSON cannot carry NaN.
  ASSERT_TRUE(finalize_recording(*state, *app, path, std::nan("")));
  EXPECT_EQ(read_upload_sidecar(path)->duration_minutes, std::nullopt);
}

TEST_F(FinalizeRecording, TheContextServesTheRecordingItWasSetForAndNoLaterOne) {
  const RecordingContext alice{"s-1", "7", "Alice Example", "https://r", "intake_note", "soap"};
  state->recording_context.set_if_ok(alice);
  ASSERT_TRUE(call("start_recording"));
  ASSERT_TRUE(call("stop_recording"));
  // Gone at the stop: a start from the tray now files under no client.
  EXPECT_EQ(call("get_recording_context").value(), Json(nullptr));
  const std::string first = saved_payload()["path"].get<std::string>();

  // The next recording's context, set before the first one is finalized, is not the first one's.
  const RecordingContext bob{"s-2", "b-7", "Bob Example", std::nullopt, "progress_note", std::nullopt};
  // The second context is set before the first recording is finalized.
  state->recording_context.set_if_ok(bob);
  ASSERT_TRUE(call("finalize_recording", Json{{"path", first}}.dump()));
  auto sidecar = read_upload_sidecar(first);
  ASSERT_TRUE(sidecar) << sidecar.error();
  // The first recording still files under its own context.
  EXPECT_EQ(sidecar->session_id, "s-1");
  EXPECT_EQ(sidecar->patient_folder_name, "Alice Example");
  // The second context stays set, waiting for the next recording.
  EXPECT_EQ(call("get_recording_context").value()["session_id"], Json("s-2"));

  // The context is cleared, so the next recording files under none.
  state->recording_context.set_if_ok(std::nullopt);
  clock.advance(1s);
  // A new app handle, so saved_path waits for the next saved event rather than the earlier one.
  app = std::make_shared<testing::FakeAppHandle>();
  dispatcher = std::make_unique<Dispatcher>(state, app);
  register_all_commands(*dispatcher);
  const std::string second = saved_path();
  ASSERT_TRUE(call("finalize_recording", Json{{"path", second}}.dump()));
  EXPECT_EQ(read_upload_sidecar(second)->session_id, std::nullopt);
  EXPECT_EQ(read_upload_sidecar(second)->patient_folder_name, std::nullopt);
}

TEST_F(FinalizeRecording, AContextWithoutASessionFilesByFolderAndNoteType) {
  // A context with no session id and no return URL.
  state->recording_context.set_if_ok(
      RecordingContext{std::nullopt, "b-7", "Bob Example", std::nullopt, "intake_note", std::nullopt});
  const std::string path = saved_path();
  ASSERT_TRUE(call("finalize_recording", Json{{"path", path}}.dump()));
  auto sidecar = read_upload_sidecar(path);
  ASSERT_TRUE(sidecar) << sidecar.error();
  EXPECT_EQ(sidecar->session_id, std::nullopt);
  EXPECT_EQ(sidecar->patient_folder_id, "b-7");
  EXPECT_EQ(sidecar->patient_folder_name, "Bob Example");
  EXPECT_EQ(sidecar->note_type, "intake_note");
}

TEST_F(FinalizeRecording, AContextPoisonedAtTheStopWritesNoSidecar) {
  ASSERT_TRUE(call("start_recording"));
  // Poisoning after the start makes the stop fail to take the context, yet the stop still answers
  // true.
  testing::recorder::poison(state->recording_context);
  ASSERT_EQ(call("stop_recording").value(), Json(true));
  std::string path = saved_payload()["path"].get<std::string>();
  auto r = call("finalize_recording", Json{{"path", path}}.dump());
  ASSERT_FALSE(r);
  // The finalize reports the lock error.
  EXPECT_EQ(r.error(), "Lock error: poisoned lock: another task failed inside");
  // It still records the path as the last recording.
  EXPECT_EQ(state->last_recording_path.read().value(), std::filesystem::path(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".upload.json"));
}

// Told by the finisher, before the recording is announced; the finalize that meets the
// same failure tells it no second time.
TEST_F(FinalizeRecording, ASidecarThatCannotBeWrittenIsAnErrorAndABannerOnce) {
  std::string path = saved_path(0ms, /*blocked=*/true);
  const std::string expected = "The recording was saved, but its upload entry could not be written (" + path +
                               "): Failed reading upload sidecar: Is a directory (os error 21)";
  // The banner gives the path and the read error met at the directory.
  EXPECT_EQ(event("critical-banner").value_or(Json()), Json(expected));
  auto names = event_names();
  // The banner comes before the saved event.
  EXPECT_LT(std::find(names.begin(), names.end(), "critical-banner"),
            std::find(names.begin(), names.end(), "recording-saved"));
  // The finalize meets the same failure but answers null and adds no banner.
  EXPECT_EQ(call("finalize_recording", Json{{"path", path}}.dump()).value(), Json(nullptr));
  EXPECT_EQ(state->last_recording_path.read().value(), std::filesystem::path(path));
  EXPECT_EQ(event_count("critical-banner"), 1u);
  // The error line appears in the log exactly once.
  EXPECT_EQ(log_count("][ERROR] " + expected + "\n"), 1u) << backend_log();
}

// The longest context a link can set still gives a sidecar, even when every byte of it is
// written escaped.
TEST_F(FinalizeRecording, AContextAtTheFieldBoundStillFilesTheRecording) {
  // Every byte is 0x01, a control character that JSON writes as a six-character escape, so each
  // field grows about sixfold on disk.
  const std::string longest(1024, '\x01');
  ASSERT_TRUE(call("set_recording_context", Json{{"payload",
                                                  {{"session_id", longest},
                                                   {"patient_folder_id", longest},
                                                   {"patient_folder_name", longest},
                                                   {"return_url", longest},
                                                   {"note_type", longest},
                                                   {"summary_type", longest}}}}
                                                .dump()));
  const std::string path = saved_path(90s);
  auto sidecar = read_upload_sidecar(path);
  ASSERT_TRUE(sidecar) << sidecar.error();
  EXPECT_EQ(sidecar->session_id, longest);
  EXPECT_EQ(sidecar->patient_folder_name, longest);
  EXPECT_EQ(sidecar->return_url, longest);
  // No banner: the sidecar was written.
  EXPECT_EQ(event_count("critical-banner"), 0u);
}

// The page is loading, reloading or gone when the recording is announced, so nothing
// finalizes it; after a restart the queue still files it under its client and session.
TEST_F(FinalizeRecording, ARecordingThePageNeverFinalizedKeepsItsContextAfterARestart) {
  state->recording_context.set_if_ok(
      RecordingContext{"s-1", "7", "Alice Example", "https://r", "intake_note", "soap"});
  const std::string path = saved_path(90s);
  // The restart drops everything held in memory, so only the sidecar written at the stop keeps the
  // context.
  start_the_program_again();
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
  EXPECT_EQ(item["return_url"], "https://r");
  // 90 s is 90000 ms / 60000 = 1.5 minutes.
  EXPECT_EQ(item["duration_minutes"], 1.5);
}

// A sidecar the finisher and the finalize could not write: a folder stands where it goes
// until the test takes it away, as a full disk gets room again.
class SidecarRetry : public FinalizeRecording {
 protected:
  // Saves a recording made for Alice and finalizes it while its sidecar cannot be written;
  // the next recording's context is already Bob's.
  std::string finalized_without_sidecar() {
    state->recording_context.set_if_ok(alice);
    // The length is 0 ms, so the finisher has no minutes; the 12.5 checked later comes from the
    // finalize.
    const std::string path = saved_path(0ms, /*blocked=*/true);
    // The next context is set before the finalize, so a retry that read the current context would
    // show it.
    state->recording_context.set_if_ok(bob);
    // The finalize answers null even though the sidecar cannot be written.
    EXPECT_EQ(call("finalize_recording", Json{{"path", path}, {"durationMinutes", 12.5}}.dump()).value(),
              Json(nullptr));
    EXPECT_TRUE(event("critical-banner").has_value());
    return path;
  }
  // Removing the blocking path gives the sidecar room again.
  static void unblock(const std::string& path) { std::filesystem::remove(path + ".upload.json"); }
  static void expect_alices(const std::string& path) {
    auto sidecar = read_upload_sidecar(path);
    ASSERT_TRUE(sidecar) << sidecar.error();
    EXPECT_EQ(sidecar->status, UploadStatus::kPending);
    EXPECT_EQ(sidecar->session_id, "s-1");
    EXPECT_EQ(sidecar->patient_folder_id, "7");
    EXPECT_EQ(sidecar->patient_folder_name, "Alice Example");
    EXPECT_EQ(sidecar->note_type, "intake_note");
    // The minutes are the 12.5 the finalize passed, kept while the sidecar waited.
    EXPECT_EQ(sidecar->duration_minutes, 12.5);
  }
  const RecordingContext alice{"s-1", "7", "Alice Example", "https://r", "intake_note", "soap"};
  const RecordingContext bob{"s-2", "b-7", "Bob Example", std::nullopt, "progress_note", std::nullopt};
};

TEST_F(SidecarRetry, TheNextQueueReadWritesItWithTheRecordingsContext) {
  const std::string path = finalized_without_sidecar();
  // The start of the log line a retry writes when it fails again.
  const std::string still = "][ERROR] The upload entry still could not be written (" + path + "): ";
  // Still refused, for the reason already told: nothing new in the log.
  EXPECT_EQ(call("list_upload_queue").value(), Json::array());
  EXPECT_EQ(log_count(still), 0u);
  // A new reason is told once, however often the page asks.
  std::filesystem::remove(path + ".upload.json");
  // A dangling symlink now stands in place of the directory, so the retry fails again, for another
  // reason.
  std::filesystem::create_symlink(path + ".nowhere", path + ".upload.json");
  for (int poll = 0; poll < 3; ++poll) EXPECT_EQ(call("list_upload_queue").value(), Json::array());
  // Three polls, one log line.
  EXPECT_EQ(log_count(still), 1u) << backend_log();

  // The symlink is removed, so the next queue read writes the sidecar.
  unblock(path);
  auto items = call("list_upload_queue");
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0]["session_id"], "s-1");
  EXPECT_EQ((*items)[0]["patient_folder_name"], "Alice Example");
  expect_alices(path);
  EXPECT_EQ(log_count("][INFO] Upload entry written after all: " + path), 1u);
  // Nothing waits any more: a later read writes nothing again.
  ASSERT_TRUE(call("list_upload_queue"));
  // Still one: the entry no longer waits.
  EXPECT_EQ(log_count("Upload entry written after all"), 1u);
}

TEST_F(SidecarRetry, TheNextStartWritesItWithTheRecordingsContext) {
  const std::string path = finalized_without_sidecar();
  unblock(path);
  // With room again, the next start writes the waiting sidecar with its own context and minutes.
  ASSERT_EQ(call("start_recording").value(), Json(true));
  expect_alices(path);
}

TEST_F(SidecarRetry, NoUploadTakesTheRecordingWhileItsSidecarWaits) {
  const std::string path = finalized_without_sidecar();
  unblock(path);  // the disk has room, but nothing has tried again yet
  const std::string args = Json{{"path", path}}.dump();
  // Every upload command is refused with the stored reason while the sidecar waits, and none of
  // them writes it.
  for (auto [command, arguments] :
       std::vector<std::pair<std::string, std::string>>{{"upload_last_recording", "{}"},
                                                        {"upload_last_recording_background", "{}"},
                                                        {"upload_recording", args},
                                                        {"retry_upload", args}}) {
    auto refused = call(command, arguments);
    ASSERT_FALSE(refused) << command;
    EXPECT_EQ(refused.error(),
              "Upload entry not written yet: Failed reading upload sidecar: Is a directory (os "
              "error 21)")
        << command;
    EXPECT_FALSE(std::filesystem::exists(path + ".upload.json")) << command;
  }
  // A queue read retries and writes the sidecar.
  ASSERT_TRUE(call("list_upload_queue"));
  // Now it goes its usual way (held here until sign-in), its context kept.
  auto held = call("upload_last_recording");
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error(), kSignInNeededText);
  expect_alices(path);
}

TEST_F(SidecarRetry, ARecordingRemovedMeanwhileGetsNoSidecar) {
  const std::string path = finalized_without_sidecar();
  unblock(path);
  std::filesystem::remove(path);
  // With the recording gone, the retry drops the entry, writes no sidecar and logs a warning.
  EXPECT_EQ(call("list_upload_queue").value(), Json::array());
  EXPECT_FALSE(std::filesystem::exists(path + ".upload.json"));
  EXPECT_EQ(log_count("][WARN] Upload entry dropped, its recording is gone: " + path), 1u);
  testing::write_text(path, "x");  // a file of that name later is not taken for it
  // The dropped entry is not revived by a new file at the same path.
  ASSERT_TRUE(call("list_upload_queue"));
  EXPECT_FALSE(std::filesystem::exists(path + ".upload.json"));
}

// The program ends while the disk still refuses the sidecar of a recording the page never
// finalized: the exit tries once more, and what it cannot write it leaves in the log with
// what files the recording by hand.
TEST_F(SidecarRetry, TheExitTriesOnceMoreAndLogsWhatItCouldNotWrite) {
  struct Case {
    const char* name;
    bool room_before_exit;
  };
  for (const auto& c :
       {Case{"the disk is still full at exit", false}, Case{"room again before exit", true}}) {
    SCOPED_TRACE(c.name);
    // A new program per case, so the previous case's exit has no effect here.
    start_the_program_again();
    state->recording_context.set_if_ok(alice);
    // Blocked, 90 s long and never finalized: the write error stays pending.
    const std::string path = saved_path(90s, /*blocked=*/true);
    ASSERT_TRUE(pending_sidecar_error(*state, path).has_value());
    if (c.room_before_exit) unblock(path);
    // The exit tries once more; either way nothing is pending afterwards.
    write_pending_sidecars_at_exit(*state);
    EXPECT_EQ(pending_sidecar_error(*state, path), std::nullopt);
    // The lost line names the session id and the client folder id, so the recording can be filed
    // by hand.
    const std::string lost =
        "][ERROR] The upload entry could not be written before exit; file the recording by "
        "hand: " +
        path +
        " (session id: s-1, client folder id: 7): Failed reading upload sidecar: "
        "Is a directory (os error 21)\n";
    EXPECT_EQ(log_count(lost), c.room_before_exit ? 0u : 1u) << backend_log();
    EXPECT_EQ(log_count("][INFO] Upload entry written at exit: " + path + "\n"),
              c.room_before_exit ? 1u : 0u);

    if (!c.room_before_exit) unblock(path);  // room only after the program ended
    // The new program has nothing in memory about the earlier write.
    start_the_program_again();
    auto items = call("list_upload_queue");
    ASSERT_TRUE(items) << items.error();
    if (c.room_before_exit) {
      ASSERT_EQ(items->size(), 1u);
      EXPECT_EQ((*items)[0]["session_id"], "s-1");
      // 90 s gives 1.5 minutes.
      EXPECT_EQ((*items)[0]["duration_minutes"], 1.5);
    } else {
      // The restarted program does not know the recording was waiting, so even with room now it
      // writes no sidecar and lists nothing.
      EXPECT_EQ(*items, Json::array());
      EXPECT_FALSE(std::filesystem::exists(path + ".upload.json"));
    }
    clock.advance(1s);
  }
}

}  // namespace
}  // namespace galvorue
