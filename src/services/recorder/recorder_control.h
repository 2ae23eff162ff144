// The control side of a recording: start, stop, pause and resume, the recording clock,
// the status queries and events, and the finishing of a stopped recording.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "foundation/app_handle.h"
#include "foundation/dispatcher.h"
#include "services/recorder/recorder_services.h"
#include "services/recorder/recordings_in_flight.h"

namespace galvorue {

// A recorder thread and how it ended.
struct RecorderThread {
  JoinHandle handle;
  Cell<RecorderOutcome> outcome;
};

struct RecorderHandle {
  ControlChannel::Sender control_tx;
  RecorderThread thread;
  uint64_t id = 0;  // tells this recording from a later one
};

struct StopOutcome {
  bool stopped = false;
  std::optional<std::filesystem::path> path;
  std::optional<RecorderThread> thread;
  int64_t elapsed_ms = 0;
  // The context the recording was made under, taken from the state at the stop so that
  // the next recording starts without it.
  SavedContext context = std::optional<RecordingContext>();
};

// "recording_" + local "%Y-%m-%d_%H-%M-%S" (+ ".N" on a clash) + ".ogg.age".
std::string recording_file_name_for(const std::string& stamp, int clash_index);

Result<bool> start_recording(const CommandContext& ctx, RecorderServices& services);
// With an id, stops only that recording: a later one is left running.
Result<StopOutcome> stop_recorder(AppState& state, const Clock& clock, std::optional<uint64_t> only_id = {});
Result<bool> stop_recording(const CommandContext& ctx, RecorderServices& services,
                            std::optional<uint64_t> only_id = {});
Result<bool> pause_recording(AppState& state, const Clock& clock);
Result<bool> resume_recording(AppState& state, const Clock& clock);

Result<bool> get_pause_state(AppState& state);
Result<bool> get_recording_state(AppState& state);
Result<Json> get_recording_status(AppState& state);
Result<Json> get_recording_clock(AppState& state, const Clock& clock);
void emit_recording_status(AppHandle& app, AppState& state);

// Waits for a stopped recorder to close its file and announces it, on a thread of its own;
// when no thread can be started, right here, before returning: a recording is never left
// stopped but unfinished. Does nothing for an outcome without a path and a thread.
void finish_stopped_recording(const CommandContext& ctx, StopOutcome outcome,
                              const ThreadStarter& start_thread);

// The finisher: waits for the recorder to close its file, writes the recording's upload
// sidecar with the context taken at the stop, then announces it.
void join_recorder_and_emit_saved(const CommandContext& ctx, const std::string& path, RecorderThread thread,
                                  int64_t elapsed_ms, SavedContext context);

// Refuses every later or still pending start, stops a running recording and waits, at
// most `limit`, until every recorder has closed its file and been announced. True when
// all finished in time.
bool finish_recordings_before_exit(const CommandContext& ctx, std::chrono::milliseconds limit);

}  // namespace galvorue
