// The road every signed-in JSON call of the backend takes: the token as session.json now
// holds it, then the request, the status check and the strict reading of the reply.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "services/backend_api/backend_call.h"
#include "services/backend_api/backend_records.h"

namespace galvorue {

// The token after session.json was read again; none when signed out; "Lock error: ..."
// when its lock is poisoned.
Result<std::optional<std::string>> fresh_usable_token(const AppState& state);

// Sends the call, requires a 2xx reply and reads its body with `read`. Errors: those of
// send_api_call and require_success_body, and "{invalid_step}: {e}" for a body that does
// not read as the record.
template <class T>
Result<T> call_for_record(const AppState& state, const BackendIo& io, const std::string& token,
                          const ApiCall& call, Result<T> (*read)(const Json&),
                          std::string_view invalid_step) {
  auto reply = send_api_call(state, io, token, call);
  if (!reply) return std::unexpected(reply.error());
  auto body = require_success_body(*reply);
  if (!body) return std::unexpected(body.error());
  auto parsed = parse_reply(*body, read);
  if (!parsed) return Err(invalid_step, parsed.error());
  return parsed;
}

}  // namespace galvorue
