/*
 * Calls refresh_api_token_from_session before copy_usable_token, so the copy is taken after any
 * refresh.
 */
#include "services/backend_api/json_call.h"

#include "app/session_file.h"

namespace galvorue {

Result<std::optional<std::string>> fresh_usable_token(const AppState& state) {
  refresh_api_token_from_session(state);
  return copy_usable_token(state);
}

}  // namespace galvorue
