/*
 * Acknowledges a desktop handshake: with a fresh token, it posts the trimmed handshake token,
 * returns null for any 2xx status, and otherwise returns an error naming the status.
 */
#include "services/backend_api/session/desktop_handshake.h"

#include "services/backend_api/json_call.h"
#include "util/text.h"

namespace galvorue {

Result<Json> ack_desktop_handshake(const AppState& state, const BackendIo& io,
                                   const std::string& handshake_token) {
  auto token = fresh_usable_token(state);
  if (!token) return std::unexpected(token.error());
  if (!*token) return Err(kHandshakeSignedOutText);
  std::string handshake = trimmed(handshake_token);
  if (handshake.empty()) return Err(kMissingHandshakeText);

  Json body = Json::object();
  body["handshake_token"] = handshake;
  auto reply = send_api_call(state, io, **token,
                             ApiCall{"POST", "/api/recording/desktop-handshake-ack", body, io.limits.call});
  if (!reply) return std::unexpected(reply.error());
  // A 2xx status counts as success without looking at the body, even one that failed to read.
  if (reply->is_success()) return Json(nullptr);
  // When the body failed to read, the error has an empty snippet rather than the read failure,
  // e.g. "Handshake failed (502): ".
  std::string text = reply->body_error ? std::string() : reply->text();
  return Err("Handshake failed (" + std::to_string(reply->status) + "): " + trimmed_snippet(text));
}

}  // namespace galvorue
