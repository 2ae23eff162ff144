// Tells the backend what the desktop application is recording.
#pragma once

#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/recording_context.h"
#include "services/backend_api/backend_call.h"
#include "util/cell.h"
#include "util/clock.h"
#include "util/json.h"
#include "util/result.h"

namespace galvorue {

// The text itself (untrimmed) when present and not blank.
std::optional<std::string> non_blank(const std::optional<std::string>& text);

// The trimmed folder name, else the trimmed note type with "_" read as a blank, else none.
std::optional<std::string> recording_context_label(const RecordingContext& context);

struct DesktopStatus {
  bool is_recording = false;
  bool is_paused = false;
  int64_t elapsed_ms = 0;
  std::optional<std::string> session_id;
  std::optional<std::string> context_label;  // cut to 200 characters
};

// Keys in alphabetical order; absent ones left out, never null.
Json desktop_status_body(const DesktopStatus& status);

// Null whatever the backend answers; a failure status is one line on standard error.
Result<Json> push_desktop_recording_status(const AppState& state, const BackendIo& io,
                                           const Clock& clock = system_clock());

}  // namespace galvorue
