#pragma once

#include "app/app_state.h"
#include "app/recording_context.h"
#include "util/json.h"
#include "util/result.h"

namespace galvorue {

// The payload as the page sends it: the six keys of RecordingContext, read strictly.
// `session_id` must be present; null means the recording has no session at the backend.
using SetRecordingContextPayload = RecordingContext;

Result<SetRecordingContextPayload> read_set_recording_context_payload(const Json& value);

// null or the stored context.
Result<Json> get_recording_context(const AppState& state);
// Refuses, before anything changes, a field longer than 1 KiB once trimmed ("{key} is too
// long: …"): the recording's sidecar must stay writable.
Status set_recording_context(const AppState& state, const SetRecordingContextPayload& payload);

}  // namespace galvorue
