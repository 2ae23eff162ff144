// Finalizing a saved recording: it becomes the last recording and gets its upload sidecar.
#pragma once

#include <optional>
#include <string>

#include "app/app_state.h"
#include "foundation/app_handle.h"
#include "util/json.h"
#include "util/result.h"

namespace galvorue {

// Only a path this process announced in `recording-saved` is accepted: any other path
// would become the recording that the upload commands send. A sidecar that cannot be
// written is an ERROR line and a critical-banner, and is kept to be written later; the
// answer is still null. The sidecar carries the context the recording was filed under
// when it stopped; the finisher has usually written it already, and it is then left as it is.
Result<Json> finalize_recording(AppState& state, AppHandle& app, const std::string& path,
                                std::optional<double> duration_minutes);

}  // namespace galvorue
