// A finished recording's upload sidecar as its finalize knew it, kept while the sidecar
// cannot be written.
#pragma once

#include <optional>
#include <string>

#include "app/recording_context.h"

namespace galvorue {

struct PendingSidecar {
  std::string recording_path;  // exactly as announced in recording-saved
  std::optional<std::string> key_id;
  std::optional<RecordingContext> context;  // none: the recording is unsorted
  std::optional<double> duration_minutes;   // as the page passed it to the finalize
  std::string last_error;                   // the failure last logged for it
};

}  // namespace galvorue
