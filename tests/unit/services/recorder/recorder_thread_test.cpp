/*
 * Runs whole recordings on a real recorder thread through the command dispatcher, the way the page
 * does it. Each test sends calls such as start_recording, stop_recording and settings changes, and
 * feeds the fake host's microphone until the captured sink holds enough frames. It then checks the
 * events, the console and backend log lines, the sink's flags and the files left in the recordings
 * folder. The calls go in order: start, feed, stop, then wait for "recording-saved" or for
 * in-flight recordings to go idle before looking at the result. The rig's teardown stops whatever
 * still runs, so a test that fails midway does not leave a thread using the fakes.
 */
#include "services/recorder/recorder_thread.h"

#include <gtest/gtest.h>

#include "recorder_rig.h"

namespace galvorue {
namespace {

using namespace std::chrono_literals;
using testing::recorder::device;
using testing::recorder::eventually;

// A whole recording on a real recorder thread with a fake host, loopback and output.
class RecorderThread_ : public testing::recorder::RecorderRig {
 protected:
  bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // Feeds the microphone until the recorder has written `frames` frames.
  void record_frames(size_t frames, float mic_value) {
    // Feeding starts only once one microphone stream runs. Each round pushes 480 samples, sleeps 5
    // ms and checks the sink. `frames` is a total, not an increment, so callers that want fresh
    // frames pass the current count plus more.
    ASSERT_TRUE(eventually([&] { return host->running_streams() == 1; }));
    std::vector<float> buffer(480, mic_value);
    ASSERT_TRUE(eventually([&] {
      host->push_f32(buffer);
      std::this_thread::sleep_for(5ms);
      return sink->frame_count() >= frames;
    }));
  }
  // Keeps the banners in the order they were sent, so a test can check that a later banner
  // replaced an earlier one.
  std::vector<std::string> banners() const {
    std::vector<std::string> texts;
    for (const auto& e : app->events())
      if (e.name == "critical-banner") texts.push_back(e.payload.get<std::string>());
    return texts;
  }
};

TEST_F(RecorderThread_, RecordsTheMixUntilStoppedThenFinishesTheFile) {
  // The gain is set and the loopback packets are queued before the start, so the system audio has
  // data from its first read and the mix below can show both sources.
  ASSERT_TRUE(call("set_audio_gain", R"({"gain":2})"));
  {
    std::lock_guard<std::mutex> lk(loopback->m);
    for (int i = 0; i < 50; ++i)
      loopback->packets.push_back(std::vector<float>(960, 0.1f));  // stereo, 480 frames
  }
  ASSERT_EQ(call("start_recording").value(), Json(true));
  record_frames(20, 0.2f);
  ASSERT_EQ(call("stop_recording").value(), Json(true));
  ASSERT_TRUE(wait_for_event("recording-saved"));
  EXPECT_TRUE(sink->finished);
  EXPECT_EQ(sink->recipient, testing::recorder::kTestRecipient);  // trimmed
  bool mixed = false;
  for (const auto& f : sink->frames)
    mixed = mixed || std::count(f.samples.begin(), f.samples.end(), 0.5f) > 400;  // 0.2 × 2 + 0.1
  EXPECT_TRUE(mixed);
  auto out = console.out_lines();
  EXPECT_TRUE(contains(out, "[GalvoRue] System audio loopback started (48000 Hz)"));
  EXPECT_TRUE(contains(out, "[GalvoRue] Using input device: Mic"));
  EXPECT_TRUE(contains(out, "[GalvoRue] \u25B6 Recording started (Linux \u2014 mic + system loopback)"));
  // The thread stores the name of the device it opened, and the test reads that name back from the
  // state.
  EXPECT_EQ(state->current_device.read().value(), "Mic");
  EXPECT_TRUE(loopback->stopped);
  EXPECT_EQ(host->running_streams(), 0u);
  EXPECT_FALSE(event("critical-banner"));
}

TEST_F(RecorderThread_, SystemAudioOffRecordsTheMicrophoneOnly) {
  // With system audio turned off, the loopback is never opened: its open count stays at zero.
  ASSERT_TRUE(call("set_record_system_audio", R"({"value":false})"));
  ASSERT_TRUE(call("start_recording"));
  record_frames(3, 0.2f);
  ASSERT_TRUE(call("stop_recording"));
  ASSERT_TRUE(wait_for_event("recording-saved"));
  auto out = console.out_lines();
  EXPECT_TRUE(contains(out, "[GalvoRue] System loopback skipped (settings); recording microphone only"));
  EXPECT_TRUE(contains(out, "[GalvoRue] \u25B6 Recording started (Linux \u2014 microphone only)"));
  EXPECT_EQ(loopback->opened, 0);
}

TEST_F(RecorderThread_, ALoopbackThatFailsOrNeverAnswersLeavesTheMicrophoneRecording) {
  struct Case {
    std::optional<std::string> open_error;
    bool never_answers;  // until the recorder has given up on it
    std::chrono::milliseconds start_timeout;
    std::string line;
  };
  // The first case fails to open at once, so its 5 s timeout never comes into play. The second
  // never answers, so the 100 ms timeout fires. In both, the microphone goes on and the start line
  // still says "mic + system loopback".
  for (const auto& c :
       std::vector<Case>{{"GetDefaultSink failed: No such entity", false, 5s,
                          "[GalvoRue] System audio loopback failed: GetDefaultSink failed: No such entity"},
                         {{}, true, 100ms, "[GalvoRue] System audio loopback timed out starting"}}) {
    loopback->open_error = c.open_error;
    loopback->hold_open = c.never_answers;
    services.loopback_start_timeout = c.start_timeout;
    apply();
    ASSERT_TRUE(call("start_recording"));
    if (c.never_answers) {
      EXPECT_TRUE(eventually([&] { return contains(console.err_lines(), c.line); }));
      // The held open is released only after the timeout line appears, so its late answer comes
      // while the microphone is already recording alone.
      loopback->release_open();
    }
    // Both cases share one fixture and one sink, so the count to wait for starts from the frames
    // already written.
    record_frames(sink->frame_count() + 3, 0.2f);
    EXPECT_TRUE(contains(console.err_lines(), c.line));
    EXPECT_TRUE(contains(console.out_lines(),
                         "[GalvoRue] \u25B6 Recording started (Linux \u2014 mic + system loopback)"));
    ASSERT_TRUE(call("stop_recording"));
    // The next case changes the same loopback and sink, so this recording must be fully finished
    // first.
    ASSERT_TRUE(recordings_in_flight().wait_until_idle(5s));
  }
}

TEST_F(RecorderThread_, ASetUpFailureReturnsToIdleAndSaysWhy) {
  struct Case {
    std::string name;
    std::function<void(RecorderThread_&)> arrange;
    std::string reason;
    bool output_opened;  // the output had written its header
  };
  const std::vector<Case> cases = {
      {"no device", [](RecorderThread_& t) { t.host->default_key.reset(); }, "No input device available",
       false},
      {"config", [](RecorderThread_& t) { t.host->devices[0].config_error = "Entity killed"; },
       "Failed to get default input config: Entity killed", false},
      {"output", [](RecorderThread_& t) { t.sink->open_error = "Failed to init AGE encryption: bad point"; },
       "Failed to init AGE encryption: bad point", false},
      {"format", [](RecorderThread_& t) { t.host->devices[0].config.format = SampleFormat::kU8; },
       "Unsupported mic sample format: U8", true},
      {"build", [](RecorderThread_& t) { t.host->build_error = "No such entity"; },
       "Failed to build mic stream: No such entity", true},
  };
  // Each case resets the host and the sink and builds a new app handle and dispatcher. The event
  // list then starts empty, and the expected sequence holds only this case's events.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host->devices = {device("Mic")};
    host->default_key = "Mic";
    host->build_error.reset();
    sink->reset();
    c.arrange(*this);
    app = std::make_shared<testing::FakeAppHandle>();
    dispatcher = std::make_unique<Dispatcher>(state, app);
    register_all_commands(*dispatcher);

    // The start replies true before set-up runs on the thread; the failure arrives afterwards as a
    // banner.
    ASSERT_EQ(call("start_recording").value(), Json(true));
    ASSERT_TRUE(wait_for_event("critical-banner"));
    EXPECT_EQ(event("critical-banner").value(), Json("Recording failed: " + c.reason));
    ASSERT_TRUE(recordings_in_flight().wait_until_idle(5s));
    EXPECT_EQ(call("get_recording_clock").value(),
              Json::parse(R"({"is_recording":false,"is_paused":false,"elapsed_ms":0})"));
    EXPECT_EQ(event_names(), (std::vector<std::string>{"recording-status-changed", "recording-status-changed",
                                                       "critical-banner"}));
    EXPECT_EQ(app->events()[1].payload, Json::parse(R"({"is_recording":false,"is_paused":false})"));
    EXPECT_NE(backend_log().find("][ERROR] Recording failed: " + c.reason), std::string::npos);
    EXPECT_TRUE(contains(console.err_lines(), "[GalvoRue] " + c.reason));
    // A file holding no audio is not left in the folder, even once its headers were written.
    EXPECT_TRUE(recording_files().empty());
    // Only the format and build cases fail after the output wrote its header, so only there must
    // the sink have dropped an unfinished file.
    if (c.output_opened) EXPECT_TRUE(sink->dropped_unfinished);
    // After the failure there is no recording left to stop, so stop replies false and no saved
    // event follows.
    EXPECT_EQ(call("stop_recording").value(), Json(false));
    EXPECT_FALSE(event("recording-saved"));
  }
}

TEST_F(RecorderThread_, AFailedFinishIsReportedButTheSavedEventKeepsItsShape) {
  sink->finish_error = "Failed writing final chunk: No space left on device (os error 28)";
  ASSERT_TRUE(call("start_recording"));
  record_frames(2, 0.1f);
  ASSERT_TRUE(call("stop_recording"));
  ASSERT_TRUE(wait_for_event("recording-saved"));
  // The finish error affects only the finishing step; the saved event still has exactly two keys,
  // path and elapsedMs.
  const std::string text = "Recording finalize failed: " + *sink->finish_error;
  EXPECT_EQ(event("critical-banner").value(), Json(text));
  EXPECT_TRUE(contains(console.err_lines(), "[GalvoRue] " + text));
  EXPECT_NE(backend_log().find("][ERROR] " + text), std::string::npos);
  auto saved = event("recording-saved").value();
  EXPECT_EQ(saved.size(), 2u);
  EXPECT_TRUE(saved.contains("path") && saved.contains("elapsedMs"));
}

TEST_F(RecorderThread_, AFrameTheFileRefusesEndsTheRecordingAsAStopWouldAndIsToldOnce) {
  const std::string cause = "Failed writing Opus packet: No space left on device (os error 28)";
  ASSERT_EQ(call("start_recording").value(), Json(true));
  record_frames(3, 0.2f);
  {
    std::lock_guard<std::mutex> lk(sink->m);
    // The error is set under the sink's mutex because the recorder thread writes frames
    // concurrently.
    sink->write_error = cause;
  }
  ASSERT_TRUE(wait_for_event("recording-saved"));
  ASSERT_TRUE(recordings_in_flight().wait_until_idle(5s));

  // The expected length comes from frames times 20 ms, cut to whole seconds and shown as 00:mm:ss.
  // For example, 150 frames give 3000 ms, which becomes "00:00:03".
  const auto seconds = static_cast<int>(sink->frame_count() * 20 / 1000);
  char length[16];
  std::snprintf(length, sizeof length, "00:%02d:%02d", seconds / 60, seconds % 60);
  EXPECT_EQ(event("critical-banner").value(), Json("The recording can no longer be saved: " + cause +
                                                   ". What was recorded until " + length + " is kept."));
  std::vector<testing::FakeAppHandle::Event> told;
  // Level events are left out because their number depends on timing. What remains must be
  // exactly: status on, banner, status off, saved.
  for (const auto& e : app->events())
    if (e.name != "mic-input-level") told.push_back(e);
  ASSERT_EQ(told.size(), 4u);
  EXPECT_EQ(told[0].name, "recording-status-changed");
  EXPECT_EQ(told[1].name, "critical-banner");
  EXPECT_EQ(told[2].name, "recording-status-changed");
  EXPECT_EQ(told[2].payload, Json::parse(R"({"is_recording":false,"is_paused":false})"));
  EXPECT_EQ(told[3].name, "recording-saved");
  EXPECT_EQ(event("recording-saved").value()["path"], Json(recording_files()[0].string()));
  EXPECT_TRUE(sink->finished);
  const std::string log = backend_log();
  const std::string line = "][ERROR] Recording write failed: " + cause;
  ASSERT_NE(log.find(line), std::string::npos) << log;
  // A second search starts just past the first match; finding the line again would mean the
  // failure was logged twice.
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "told once: " << log;
  EXPECT_EQ(call("get_recording_state").value(), Json(false));
  EXPECT_EQ(call("stop_recording").value(), Json(false));
}

// The sound server went away and came back: the loss is told, the clock goes on with
// silence, and a new stream carries the microphone for the rest of the recording.
TEST_F(RecorderThread_, AMicrophoneThatFailsIsToldAndBuiltAgainWhileTheRecordingGoesOn) {
  ASSERT_EQ(call("start_recording").value(), Json(true));
  record_frames(3, 0.2f);
  // The host reports a stream error. The thread then builds a second stream, seen as two entries
  // in streams_built_on with one stream running.
  host->fail("Connection terminated");
  ASSERT_TRUE(wait_for_event("critical-banner"));
  EXPECT_EQ(event("critical-banner").value(),
            Json("The microphone stopped delivering sound: Connection terminated. "
                 "The recording goes on, with silence until it is back."));
  EXPECT_NE(backend_log().find("][ERROR] Mic stream error: Connection terminated"), std::string::npos);
  ASSERT_TRUE(
      eventually([&] { return host->streams_built_on().size() == 2 && host->running_streams() == 1; }));
  // The value 0.4 tells frames from the rebuilt stream apart from the 0.2 fed before the failure.
  // More than 400 such samples in a 960-sample frame means real audio, not the silence used while
  // the microphone was lost.
  record_frames(sink->frame_count() + 5, 0.4f);
  bool heard_again = false;
  // The sink's lock is held while its frames are read, because the recorder may still be writing.
  std::lock_guard<std::mutex> lk(sink->m);
  for (const auto& f : sink->frames)
    heard_again = heard_again || std::count(f.samples.begin(), f.samples.end(), 0.4f) > 400;
  EXPECT_TRUE(heard_again);
  // The keeper writes its line and replaces the banner after the new stream already runs:
  // waited for, not raced.
  EXPECT_TRUE(eventually([&] {
    return backend_log().find("][INFO] Microphone stream rebuilt after a failure") != std::string::npos;
  }));
  ASSERT_TRUE(eventually([&] { return banners().size() == 2; }));
  EXPECT_EQ(banners()[1], "The microphone is back; the recording continues.");
}

TEST_F(RecorderThread_, ExitWaitsUntilTheFileIsFinished) {
  ASSERT_TRUE(call("start_recording"));
  record_frames(2, 0.1f);
  // finish_recordings_before_exit is given 5 s. Checking finished and the saved event right after
  // it returns shows that it waited for the file rather than returning early.
  EXPECT_TRUE(finish_recordings_before_exit(ctx(), 5s));
  EXPECT_TRUE(sink->finished);
  EXPECT_TRUE(event("recording-saved"));
}

}  // namespace
}  // namespace galvorue
