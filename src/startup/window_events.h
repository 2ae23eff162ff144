// What a close request of a window does.
#pragma once

#include <string_view>

#include "app/app_state.h"
#include "foundation/app_handle.h"

namespace galvorue {

inline constexpr const char* kRecordingInProgressBanner =
    "A recording is in progress. Please Finish the recording before quitting.";

// The close request of window main ends the application with exit code 0, unless a
// recording runs: ending then would cut the encrypted file short, so the request is
// refused the way the tray's Quit refuses it. The window itself is never just closed;
// requests of other windows are ignored.
void on_close_requested(AppHandle& app, AppState& state, std::string_view label);

}  // namespace galvorue
