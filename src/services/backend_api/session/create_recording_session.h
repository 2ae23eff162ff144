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

// {"client_id":<int|null>,"note_type":"<trimmed, or Progress Note>"}
Json create_session_body(const CreateRecordingSessionPayload& payload);

Result<Json> create_recording_session(const AppState& state, const BackendIo& io,
                                      const CreateRecordingSessionPayload& payload);

}  // namespace galvorue
