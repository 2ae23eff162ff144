// Opens a recording session on the backend and hands its answer to the front end.
#pragma once

#include "app/app_state.h"
#include "services/backend_api/backend_call.h"
#include "services/backend_api/backend_records.h"
#include "util/json.h"
#include "util/result.h"

namespace galvorue {

inline constexpr const char* kCreateSessionSignedOutText = "Not logged in (no bearer token)";
inline constexpr const char* kFallbackNoteType = "Progress Note";
// Starts the text of a failure in which the service never judged the request (no reply,
// or a server error), so the page can record now and let the upload open the session
// later; a refusal (4xx) or a malformed answer keeps its own text.
inline constexpr const char* kServiceUnreachableText = "Service unreachable";

// {"client_id":<int|text|null>,"note_type":"<trimmed, or Progress Note>"}
Json create_session_body(const CreateRecordingSessionPayload& payload);

Result<Json> create_recording_session(const AppState& state, const BackendIo& io,
                                      const CreateRecordingSessionPayload& payload);

}  // namespace galvorue
