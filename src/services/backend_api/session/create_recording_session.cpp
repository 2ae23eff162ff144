#include "services/backend_api/session/create_recording_session.h"

#include "services/backend_api/json_call.h"
#include "util/text.h"

namespace galvorue {

Json create_session_body(const CreateRecordingSessionPayload& payload) {
  std::string note_type = trimmed(payload.note_type.value_or(kFallbackNoteType));
  if (note_type.empty()) note_type = kFallbackNoteType;
  Json body = Json::object();
  body["client_id"] = json_or_null(payload.client_id);
  body["note_type"] = note_type;
  return body;
}

Result<Json> create_recording_session(const AppState& state, const BackendIo& io,
                                      const CreateRecordingSessionPayload& payload) {
  auto token = fresh_usable_token(state);
  if (!token) return std::unexpected(token.error());
  if (!*token) return Err(kCreateSessionSignedOutText);

  ApiCall call{"POST", "/api/recording/session-init", create_session_body(payload), io.limits.call};
  auto parsed = call_for_record(state, io, **token, call, read_create_session_response, "Invalid response");
  if (!parsed) return std::unexpected(parsed.error());
  return to_json(*parsed);
}

}  // namespace galvorue
