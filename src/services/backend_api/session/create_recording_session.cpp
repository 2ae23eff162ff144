/*
 * Opens a recording session. It builds the body from the payload, posts it with a fresh token, and
 * sorts the failures: some get kServiceUnreachableText in front, and the rest keep their own text.
 */
#include "services/backend_api/session/create_recording_session.h"

#include "services/backend_api/json_call.h"
#include "util/text.h"

namespace galvorue {

Json create_session_body(const CreateRecordingSessionPayload& payload) {
  // Covers absent, blank and padded note types: "  SOAP " gives "SOAP", while "  " and an absent
  // value give the fallback.
  std::string note_type = trimmed(payload.note_type.value_or(kFallbackNoteType));
  if (note_type.empty()) note_type = kFallbackNoteType;
  Json body = Json::object();
  body["client_id"] = payload.client_id ? to_json(*payload.client_id) : Json(nullptr);
  body["note_type"] = note_type;
  return body;
}

Result<Json> create_recording_session(const AppState& state, const BackendIo& io,
                                      const CreateRecordingSessionPayload& payload) {
  auto token = fresh_usable_token(state);
  if (!token) return std::unexpected(token.error());
  if (!*token) return Err(kCreateSessionSignedOutText);

  ApiCall call{"POST", "/api/recording/session-init", create_session_body(payload), io.limits.call};
  auto reply = send_api_call(state, io, **token, call);
  if (!reply) return Err(kServiceUnreachableText, reply.error());
  auto body = require_success_body(*reply);
  // Any failure of the body with a status of 500 or more, whether a read error or an error status,
  // counts as unreachable; a 4xx keeps its own text.
  if (!body && reply->status >= 500) return Err(kServiceUnreachableText, body.error());
  if (!body) return std::unexpected(body.error());
  auto parsed = parse_reply(*body, read_create_session_response);
  if (!parsed) return Err("Invalid response", parsed.error());
  return to_json(*parsed);
}

}  // namespace galvorue
