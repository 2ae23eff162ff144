// Confirms a handshake token that the web application handed over in a deep link.
#pragma once

#include <string>

#include "app/app_state.h"
#include "services/backend_api/backend_call.h"
#include "util/json.h"
#include "util/result.h"

namespace galvorue {

inline constexpr const char* kHandshakeSignedOutText = "Sign in to the GalvoRue desktop app first.";
inline constexpr const char* kMissingHandshakeText = "Missing handshake_token";

Result<Json> ack_desktop_handshake(const AppState& state, const BackendIo& io,
                                   const std::string& handshake_token);

}  // namespace galvorue
