// The signed-in user's client folders, as the backend lists them.
#pragma once

#include "app/app_state.h"
#include "services/backend_api/backend_call.h"
#include "util/json.h"
#include "util/result.h"

namespace galvorue {

inline constexpr const char* kClientsSignedOutText =
    "Not logged in: no API token in session. Sign in again from the desktop app.";

// A JSON array of client folders in the backend's order.
Result<Json> list_client_folders(const AppState& state, const BackendIo& io);

}  // namespace galvorue
