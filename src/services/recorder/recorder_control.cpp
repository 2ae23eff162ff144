#include "services/recorder/recorder_control.h"

#include <atomic>
#include <cstdio>

#include "app/scope.h"
#include "foundation/backend_log.h"
#include "services/output/recording_file.h"
#include "services/recorder/audio_devices.h"
#include "services/recorder/capture_notices.h"
#include "services/recorder/recording_sidecar.h"
#include "util/console.h"
#include "util/os_error.h"
#include "util/text.h"

namespace galvorue {

std::string recording_file_name_for(const std::string& stamp, int clash_index) {
  if (clash_index == 0) return "recording_" + stamp + ".ogg.age";
  return "recording_" + stamp + "." + std::to_string(clash_index) + ".ogg.age";
}

namespace {

constexpr int kMaxNameClashes = 1000;

std::unexpected<std::string> lock_error(std::string_view what) { return Err(what, kPoisonedLockText); }

uint64_t next_recording_id() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

struct ReservedFile {
  std::filesystem::path path;
  OwnedFd fd;
};

// The file is created here, exclusively: a recording started in the same second as the
// previous one gets its own name instead of truncating the file still being written.
Result<ReservedFile> reserve_recording_file(const std::filesystem::path& dir, const std::string& stamp) {
  for (int clash = 0; clash < kMaxNameClashes; ++clash) {
    auto path = dir / recording_file_name_for(stamp, clash);
    auto created = create_recording_file(path);
    if (!created) return Err("Failed to create encrypted file", created.error());
    if (*created) return ReservedFile{path, std::move(**created)};
  }
  return Err("Failed to create encrypted file", os_error_text(EEXIST));
}

void discard_reserved_file(ReservedFile& file) {
  file.fd.reset();
  ::unlink(file.path.c_str());
}

int64_t elapsed_of(const RecordingClock& clock, int64_t now_ms) {
  int64_t total = clock_elapsed_ms(clock, now_ms);
  return total > 0 ? total : 0;
}

Json status_json(bool recording, bool paused) {
  return Json{{"is_recording", recording}, {"is_paused", paused}};
}

void report_recording_failure(AppHandle& app, const std::string& text) {
  append_backend_log(log_line("ERROR", text));
  app.emit("critical-banner", Json(text));
}

// A recorder that could not set up returns the state to idle, as a stop would, so that a
// recording that records nothing is never shown as running.
void end_failed_recording(const std::shared_ptr<AppState>& state, const std::shared_ptr<AppHandle>& app,
                          uint64_t id, const std::string& reason) {
  if (auto recording = state->is_recording.lock()) {
    std::shared_ptr<RecorderHandle> handle;
    if (auto slot = state->recorder.lock(); slot && **slot && (**slot)->id == id)
      handle = std::exchange(**slot, nullptr);
    // The failing recorder thread itself runs this: it ends on its own once it returns.
    if (handle) handle->thread.handle.detach();
    if (handle && **recording) {
      state->current_recording_path.set_if_ok(std::nullopt);
      **recording = false;
      state->is_paused.set_if_ok(false);
      state->clock.set_if_ok(RecordingClock{});
      // Announced before the lock is let go: see emit_recording_status.
      app->emit("recording-status-changed", status_json(false, false));
    }
  }
  report_recording_failure(*app, "Recording failed: " + reason);
}

// "HH:MM:SS", as the page's timer shows a recording's length.
std::string clock_text(std::chrono::milliseconds length) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(length).count();
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  return text;
}

// A recording whose file refuses its audio can record nothing more: it is told at once,
// then ended as a stop would end it. The stop runs as a task, because its finisher joins
// the recorder thread that reports this, which finishes the file once the report is made.
void end_recording_after_write_failure(const CommandContext& ctx, uint64_t id, const std::string& cause,
                                       std::chrono::milliseconds recorded) {
  append_backend_log(log_line("ERROR", "Recording write failed: " + cause));
  ctx.app->emit("critical-banner", Json("The recording can no longer be saved: " + cause +
                                        ". What was recorded until " + clock_text(recorded) + " is kept."));
  ctx.app->tasks().spawn([ctx, id] {
    if (auto stopped = stop_recording(ctx, recorder_services(), id); !stopped)
      append_backend_log(
          log_line("ERROR", "Stopping the recording after its write failed: " + stopped.error()));
  });
}

struct StartedChannels {
  ControlChannel::Sender control_tx;
  RecorderThreadArgs args;
};

StartedChannels make_recorder_args(const CommandContext& ctx, RecorderServices& services, ReservedFile& file,
                                   std::optional<std::string> device, float gain, bool system_audio,
                                   uint64_t id) {
  auto [loop_tx, loop_rx] = ChunkChannel::make();
  auto [mic_tx, mic_rx] = ChunkChannel::make();
  auto [control_tx, control_rx] = ControlChannel::make();
  RecorderThreadArgs args{std::move(loop_tx),
                          std::move(loop_rx),
                          std::move(mic_tx),
                          std::move(mic_rx),
                          std::move(control_rx),
                          ctx.state->age_public_key,
                          file.path,
                          std::move(file.fd),
                          std::move(device),
                          ctx.state->current_device,
                          std::make_shared<LevelMeter>(ctx.app, *services.clock),
                          gain,
                          system_audio,
                          Cell<RecorderOutcome>{},
                          nullptr,
                          recordings_in_flight().enter(file.path),
                          nullptr,
                          nullptr};
  args.on_setup_failure = [state = ctx.state, app = ctx.app, id](const std::string& reason) {
    end_failed_recording(state, app, id, reason);
  };
  // The recording goes on, with silence where a source was: the clinician must know.
  args.notices = std::make_shared<CaptureNotices>(
      [app = ctx.app](const std::string& text) { app->emit("critical-banner", Json(text)); });
  args.on_write_failure = [ctx, id](const std::string& cause, std::chrono::milliseconds recorded) {
    end_recording_after_write_failure(ctx, id, cause, recorded);
  };
  return StartedChannels{std::move(control_tx), std::move(args)};
}

// Whether a start may go on: not while a recording runs, which is said on the console.
bool may_start(bool recording) {
  if (recording) console().out("[GalvoRue] Recording is already in progress");
  return !recording;
}

// With the recording lock held: counts a start as waiting for the sound server and gives
// the cancellation count it must still find when it commits. None when the program ends.
Result<std::optional<uint64_t>> enter_pending_start(AppState& state) {
  auto pending = state.pending_starts.lock();
  if (!pending) return lock_error("Failed to acquire lock");
  if ((*pending)->closed) {
    console().out("[GalvoRue] Recording not started: the application is closing");
    return std::optional<uint64_t>();
  }
  ++(*pending)->waiting;
  return std::optional<uint64_t>((*pending)->cancellations);
}

// With the recording lock held: takes the start off the waiting count; true when no stop
// and no exit cancelled it meanwhile.
Result<bool> leave_pending_start(AppState& state, uint64_t ticket) {
  auto pending = state.pending_starts.lock();
  if (!pending) return lock_error("Failed to acquire lock");
  --(*pending)->waiting;
  if ((*pending)->closed) {
    console().out("[GalvoRue] Recording not started: the application is closing");
    return false;
  }
  if ((*pending)->cancellations != ticket) {
    console().out("[GalvoRue] Recording not started: a stop arrived while it was starting");
    return false;
  }
  return true;
}

// A start that unwinds while it waits for the sound server must not stay counted, or a
// later stop would be answered for a start that no longer exists.
void drop_pending_start(AppState& state) {
  auto recording = state.is_recording.lock();
  if (!recording) return;
  if (auto pending = state.pending_starts.lock()) --(*pending)->waiting;
}

// With the recording lock held: cancels the starts that are still waiting for the sound
// server. True when there was one.
bool cancel_pending_starts(AppState& state) {
  auto pending = state.pending_starts.lock();
  if (!pending || (*pending)->waiting == 0) return false;
  ++(*pending)->cancellations;
  return true;
}

// The start itself, from a device list already taken. It holds the recording lock from the
// check to the commit; nothing in it waits for the sound server.
Result<bool> start_with_devices(const CommandContext& ctx, RecorderServices& services,
                                const InputDeviceSnapshot& devices, uint64_t ticket) {
  AppState& state = *ctx.state;
  const Clock& clock = *services.clock;
  auto recording = state.is_recording.lock();
  if (!recording) return lock_error("Failed to acquire lock");
  auto still_wanted = leave_pending_start(state, ticket);
  if (!still_wanted || !*still_wanted) return still_wanted;
  if (!may_start(**recording)) return false;
  state.clock.set_if_ok(RecordingClock{clock.now_ms(), 0});

  std::string key = trimmed(state.age_public_key);
  if (key.empty()) return Err("Missing env var GALVORUE_BACKEND_AGE_PUBLIC_KEY (AGE recipient public key)");
  if (services.check_recipient)
    if (auto valid = services.check_recipient(key); !valid)
      return Err("Invalid AGE recipient public key", valid.error());

  auto file = reserve_recording_file(current_recordings_dir(state), clock.local_format("%Y-%m-%d_%H-%M-%S"));
  if (!file) return std::unexpected(file.error());
  const bool system_audio = state.record_system_audio.read_or(true);
  const char* mode =
      system_audio ? "MIXED (mic + system loopback)" : "microphone only (system loopback off in settings)";
  std::string path_text = lossy_utf8(file->path.string());
  const std::string announcement = std::string("Recording (") + mode + ") to: " + path_text;
  console().out("[GalvoRue] " + announcement);
  append_backend_log(log_line("INFO", announcement));

  if (!state.current_recording_path.set_if_ok(file->path)) {
    discard_reserved_file(*file);
    return lock_error("Failed to acquire path lock");
  }
  std::optional<std::string> device = choose_input_device(state, devices);
  auto gain = state.gain.read("Failed to acquire gain lock");
  if (!gain) {
    discard_reserved_file(*file);
    return std::unexpected(gain.error());
  }

  const uint64_t id = next_recording_id();
  std::string file_name = lossy_utf8(file->path.filename().string());
  auto started = make_recorder_args(ctx, services, *file, std::move(device), *gain, system_audio, id);
  Cell<RecorderOutcome> outcome = started.args.outcome;
  auto thread = services.start_recorder(std::move(started.args), services.deps());
  if (!thread) {
    ::unlink(file->path.c_str());
    state.current_recording_path.set_if_ok(std::nullopt);
    return Err("Failed to start recorder thread", thread.error());
  }
  auto handle = std::make_shared<RecorderHandle>(
      RecorderHandle{std::move(started.control_tx), RecorderThread{std::move(*thread), outcome}, id});

  auto slot = state.recorder.lock();
  if (!slot) {
    // The thread runs already: tell it to stop, or nothing ever would.
    (void)handle->control_tx.send(RecorderControl::kStop);
    handle->thread.handle.detach();
    return lock_error("Failed to acquire handle lock");
  }
  if (**slot) {
    // A recorder left from an earlier start: told to stop, it ends and closes its file alone.
    (void)(**slot)->control_tx.send(RecorderControl::kStop);
    (**slot)->thread.handle.detach();
  }
  **slot = std::move(handle);
  **recording = true;
  console().out("[GalvoRue] Recording initiated: " + file_name);
  return true;
}

}  // namespace

// The sound server is asked for its devices once, before the recording lock is taken: a
// server that hangs holds up this start alone, never a command that needs the lock. The
// start is counted as pending meanwhile, so a stop that arrives then cancels it instead of
// finding nothing to stop. The state is checked again under the lock, so of two starts at
// once only one records.
Result<bool> start_recording(const CommandContext& ctx, RecorderServices& services) {
  // Written before the new recording takes the disk space the last one's sidecar needs.
  write_pending_sidecars(*ctx.state);
  uint64_t ticket = 0;
  {
    auto recording = ctx.state->is_recording.lock();
    if (!recording) return lock_error("Failed to acquire lock");
    if (!may_start(**recording)) return false;
    auto entered = enter_pending_start(*ctx.state);
    if (!entered) return std::unexpected(entered.error());
    if (!*entered) return false;
    ticket = **entered;
  }
  std::optional<InputDeviceSnapshot> devices;
  try {
    devices = services.host->input_snapshot();
  } catch (...) {
    drop_pending_start(*ctx.state);
    throw;
  }
  return start_with_devices(ctx, services, *devices, ticket);
}

namespace {

// A context serves one recording: the next start, from the page or the tray, files under
// none unless a new one is set. A poisoned context is kept as the error it gives.
SavedContext take_recording_context(AppState& state) {
  auto context = state.recording_context.lock();
  if (!context) return lock_error("Lock error");
  return std::exchange(**context, std::nullopt);
}

}  // namespace

Result<StopOutcome> stop_recorder(AppState& state, const Clock& clock, std::optional<uint64_t> only_id) {
  auto recording = state.is_recording.lock();
  if (!recording) return lock_error("Failed to acquire lock");
  // A start still waiting for the sound server began before this stop: it must not record
  // after it, whether or not a recording runs now.
  const bool cancelled_start = cancel_pending_starts(state);
  if (!**recording) {
    if (cancelled_start) {
      console().out("[GalvoRue] \u23F9 Stop sent; the recording being started will not begin");
      return StopOutcome{.stopped = true};
    }
    console().out("[GalvoRue] No recording in progress");
    return StopOutcome{};
  }
  StopOutcome out;
  {
    auto slot = state.recorder.lock();
    if (!slot) return lock_error("Failed to acquire handle lock");
    if (only_id && (!**slot || (**slot)->id != *only_id)) return StopOutcome{};
    out.stopped = true;
    if (std::shared_ptr<RecorderHandle> handle = std::exchange(**slot, nullptr)) {
      // Refused only by a recorder that has already ended; the finisher joins it all the same.
      (void)handle->control_tx.send(RecorderControl::kStop);
      handle->control_tx = ControlChannel::Sender();
      out.thread = std::move(handle->thread);
    }
  }
  {
    auto path = state.current_recording_path.lock();
    if (!path) return lock_error("Failed to acquire path lock");
    out.path = std::exchange(**path, std::nullopt);
  }
  out.context = take_recording_context(state);
  **recording = false;
  state.is_paused.set_if_ok(false);
  if (auto c = state.clock.lock()) {
    out.elapsed_ms = elapsed_of(**c, clock.now_ms());
    **c = RecordingClock{};
  }
  console().out("[GalvoRue] \u23F9 Stop sent; file will finalize in background");
  return out;
}

Result<bool> stop_recording(const CommandContext& ctx, RecorderServices& services,
                            std::optional<uint64_t> only_id) {
  console().out("[GalvoRue] Command: stop_recording invoked");
  auto outcome = stop_recorder(*ctx.state, *services.clock, only_id);
  if (!outcome) return std::unexpected(outcome.error());
  if (!outcome->stopped) return false;
  emit_recording_status(*ctx.app, *ctx.state);
  finish_stopped_recording(ctx, std::move(*outcome), services.start_finisher);
  return true;
}

void finish_stopped_recording(const CommandContext& ctx, StopOutcome outcome,
                              const ThreadStarter& start_thread) {
  if (!outcome.path || !outcome.thread) return;
  auto token = std::make_shared<RecordingsInFlight::Token>(recordings_in_flight().enter(*outcome.path));
  auto thread = std::make_shared<RecorderThread>(std::move(*outcome.thread));
  auto finish = [ctx, path = lossy_utf8(outcome.path->string()), thread, elapsed = outcome.elapsed_ms,
                 context = std::move(outcome.context), token] {
    join_recorder_and_emit_saved(ctx, path, std::move(*thread), elapsed, context);
    token->release();
  };
  auto finisher = start_thread(finish);
  if (!finisher) {
    console().err("[GalvoRue] Failed to start the recording finisher: " + finisher.error());
    finish();
    return;
  }
  // The finisher owns what it uses; the process waits for it through the in-flight token.
  finisher->detach();
}

namespace {

// The minutes the page passes to the finalize for this length: none for no length.
std::optional<double> duration_minutes_of(int64_t elapsed_ms) {
  if (elapsed_ms <= 0) return std::nullopt;
  return static_cast<double>(elapsed_ms) / 60000.0;
}

// Written before the recording is announced: a page that misses the announcement would
// otherwise leave it without its context. A context that could not be read at the stop
// gives no sidecar; the finalize reports that.
void write_sidecar_at_finish(const CommandContext& ctx, const std::string& path, int64_t elapsed_ms,
                             const SavedContext& context) {
  if (!context) return;
  write_or_keep_sidecar(
      *ctx.state, *ctx.app,
      PendingSidecar{path, ctx.state->key_id, *context, duration_minutes_of(elapsed_ms), {}});
}

}  // namespace

void join_recorder_and_emit_saved(const CommandContext& ctx, const std::string& path, RecorderThread thread,
                                  int64_t elapsed_ms, SavedContext context) {
  bool completed = thread.handle.join();
  RecorderOutcome outcome = thread.outcome.read_or(RecorderOutcome{});
  if (outcome.setup_failed) return;  // nothing was recorded; the failure was reported already
  if (!completed && !outcome.finish_error) outcome.finish_error = "the recorder ended abnormally";
  if (outcome.finish_error) {
    std::string text = "Recording finalize failed: " + *outcome.finish_error;
    console().err("[GalvoRue] " + text);
    report_recording_failure(*ctx.app, text);
  }
  write_sidecar_at_finish(ctx, path, elapsed_ms, context);
  recordings_in_flight().announce_saved(path, std::move(context));
  ctx.app->emit("recording-saved", Json{{"path", path}, {"elapsedMs", elapsed_ms}});
}

namespace {

Result<bool> send_control(AppState& state, const Clock& clock, RecorderControl message) {
  const bool pause = message == RecorderControl::kPause;
  auto recording = state.is_recording.lock();
  if (!recording) return lock_error("Failed to acquire lock");
  if (!**recording) return false;
  auto slot = state.recorder.lock();
  if (!slot) return lock_error("Failed to acquire handle lock");
  if (!**slot) return false;
  if (auto sent = (**slot)->control_tx.send(message); !sent)
    return Err(pause ? "Failed sending pause command" : "Failed sending resume command", sent.error());
  if (auto c = state.clock.lock()) {
    if (pause)
      clock_pause(**c, clock.now_ms());
    else
      clock_resume(**c, clock.now_ms());
  }
  auto paused = state.is_paused.lock();
  if (!paused) return lock_error("Failed to acquire lock");
  bool changed = pause ? !**paused : **paused;
  **paused = pause;
  return changed;
}

}  // namespace

Result<bool> pause_recording(AppState& state, const Clock& clock) {
  return send_control(state, clock, RecorderControl::kPause);
}

Result<bool> resume_recording(AppState& state, const Clock& clock) {
  return send_control(state, clock, RecorderControl::kResume);
}

Result<bool> get_pause_state(AppState& state) { return state.is_paused.read("Failed to acquire lock"); }

Result<bool> get_recording_state(AppState& state) {
  return state.is_recording.read("Failed to acquire lock");
}

Result<Json> get_recording_status(AppState& state) {
  auto recording = state.is_recording.lock();
  if (!recording) return lock_error("Failed to acquire lock");
  auto paused = state.is_paused.lock();
  if (!paused) return lock_error("Failed to acquire lock");
  return status_json(**recording, **paused);
}

Result<Json> get_recording_clock(AppState& state, const Clock& clock) {
  auto recording = state.is_recording.lock();
  if (!recording) return lock_error("Failed to acquire lock");
  auto paused = state.is_paused.lock();
  if (!paused) return lock_error("Failed to acquire lock");
  auto c = state.clock.lock();
  if (!c) return lock_error("Failed to acquire lock");
  Json out = status_json(**recording, **paused);
  out["elapsed_ms"] = elapsed_of(**c, clock.now_ms());
  return out;
}

void emit_recording_status(AppHandle& app, AppState& state) {
  // Read and announced under the recording lock, so announcements keep the order of the
  // changes: a recorder that fails while its start is being announced cannot be overtaken
  // by that older "recording" announcement.
  auto recording = state.is_recording.lock();
  const bool is_recording = recording ? **recording : false;
  const bool paused = state.is_paused.read_or(false);
  app.emit("recording-status-changed", status_json(is_recording, paused));
}

namespace {

// From now on no start begins a recording. Under the recording lock: a start commits
// either before this, and is stopped by the caller, or not at all.
void close_recording_starts(AppState& state) {
  auto recording = state.is_recording.lock();
  if (auto pending = state.pending_starts.lock()) (*pending)->closed = true;
}

}  // namespace

bool finish_recordings_before_exit(const CommandContext& ctx, std::chrono::milliseconds limit) {
  close_recording_starts(*ctx.state);
  // At exit nobody is left to answer a refused stop; the wait below covers what did stop.
  if (ctx.state->is_recording.read_or(false)) (void)stop_recording(ctx, recorder_services());
  return recordings_in_flight().wait_until_idle(limit);
}

}  // namespace galvorue
