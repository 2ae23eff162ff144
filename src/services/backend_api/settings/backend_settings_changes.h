// Changes of the summary model and the automatic-send flag: stored locally first, then
// sent to the backend, whose failure is only reported on standard output.
#pragma once

#include <optional>
#include <string>

#include "app/app_state.h"
#include "services/backend_api/backend_call.h"
#include "util/json.h"
#include "util/result.h"

namespace galvorue {

inline constexpr const char* kInvalidModelText = "Invalid model. Allowed: soap, dap, birp, summary";

// Sends the given values with PATCH /api/settings. Succeeds without a request when nobody
// is signed in or there is nothing to send. The token is not reloaded from session.json.
Status patch_backend_settings(const AppState& state, const BackendIo& io,
                              const std::optional<std::string>& model, std::optional<bool> auto_send);

// The normalised model (trimmed, lower-cased) when it is one of soap, dap, birp, summary.
std::optional<std::string> normalise_model(std::string_view model);

Result<Json> set_backend_model(const AppState& state, const BackendIo& io, const std::string& model);
Result<Json> set_auto_send_to_transcription(const AppState& state, const BackendIo& io, bool value);
Result<Json> get_auto_send_to_transcription(const AppState& state);

}  // namespace galvorue
