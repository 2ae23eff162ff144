// Sign-in and sign-out: the session the web application hands over, kept in session.json.
#pragma once

#include <optional>
#include <string>

#include "app/app_state.h"
#include "util/json.h"
#include "util/result.h"

namespace galvorue {

struct SetSessionPayload {
  std::string token;
  std::optional<std::string> email;
};

Result<SetSessionPayload> read_set_session_payload(const Json& value);

// null, or {"email": ...}; never the token.
Result<Json> get_session(const AppState& state);
Status set_session(const AppState& state, const SetSessionPayload& payload);
Status clear_session(const AppState& state);

}  // namespace galvorue
