// Copies the backend's summary model and automatic-send flag into the state.
#pragma once

#include "app/app_state.h"
#include "services/backend_api/backend_call.h"
#include "util/json.h"
#include "util/result.h"

namespace galvorue {

// Null on success, also when nobody is signed in (then nothing is sent).
Result<Json> fetch_backend_settings(const AppState& state, const BackendIo& io);

}  // namespace galvorue
