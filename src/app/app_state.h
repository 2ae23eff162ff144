// The one shared state of the native side.
//
// Fixed fields are set once at start-up. Every field that changes later is a Cell
// with its own lock; a cell can be handed to a thread on its own (copies share it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/paths.h"
#include "app/pending_sidecar.h"
#include "app/recording_clock.h"
#include "app/recording_context.h"
#include "app/scope.h"
#include "app/settings.h"
#include "util/cell.h"
#include "util/console.h"
#include "util/env.h"

namespace galvorue {

// A bearer token given to the process for the backend; never passed on to a child.
inline constexpr std::string_view kBearerTokenVariable = "GALVORUE_BACKEND_BEARER_TOKEN";

// The running recording's handle; defined by the recording engine.
struct RecorderHandle;

// Starts that are reading the sound server's devices and have not yet taken the recording.
// Always changed with `is_recording` locked first, so a stop and a start's commit see each
// other: a stop that finds starts waiting cancels them, and once the program ends its
// recordings no start begins another.
struct PendingStarts {
  int waiting = 0;
  uint64_t cancellations = 0;  // a start that sees this change while it waits was cancelled
  bool closed = false;
};

struct AppState {
  // Fixed at start-up.
  std::filesystem::path recordings_root;
  std::filesystem::path app_data_dir;
  std::filesystem::path session_path;
  std::string backend_url;
  std::string upload_path;
  std::string age_public_key;
  std::string web_url;
  std::optional<std::string> key_id;

  // Cells.
  Cell<bool> is_recording{false};
  Cell<bool> is_paused{false};
  Cell<std::shared_ptr<RecorderHandle>> recorder;
  Cell<PendingStarts> pending_starts;
  Cell<RecordingClock> clock;
  Cell<RecordingsScope> recordings_scope;
  Cell<std::optional<std::filesystem::path>> current_recording_path;
  Cell<std::optional<std::filesystem::path>> last_recording_path;
  Cell<std::optional<std::string>> selected_device_id;
  Cell<std::string> current_device{std::string("No device")};
  Cell<float> gain{1.0f};
  Cell<std::optional<std::string>> api_token;
  Cell<std::string> backend_model;
  Cell<bool> auto_send_to_transcription{true};
  Cell<std::optional<RecordingContext>> recording_context;
  // Finished recordings whose sidecar is still to be written; lost when the program ends.
  Cell<std::vector<PendingSidecar>> pending_sidecars;
  Cell<std::vector<std::string>> pending_deep_links;
  Cell<std::string> default_note_type{std::string("progress_note")};
  Cell<bool> record_system_audio{true};
  Cell<bool> avoid_bluetooth_input{true};

  // Builds the state from the environment, the build and the stored files. Never
  // fails: a failure on the way is printed and the state built anyway.
  static std::shared_ptr<AppState> create(const Env& env, const AppPaths& paths,
                                          const BuiltinSettings& builtin = BuiltinSettings::from_build());
};

}  // namespace galvorue
