// The upload queue as the page sees it: the current folder's pending and failed sidecars,
// and the removal of one entry.
#pragma once

#include <string>

#include "app/app_state.h"
#include "util/json.h"
#include "util/result.h"

namespace galvorue {

// The pending and failed items, and uploaded ones whose recording could not be removed
// (they carry last_error), newest update first; recording_path resolved in the current folder.
Result<Json> list_upload_queue(const AppState& state);

// Removes the entry's sidecar (and the recording when asked); answers true.
Result<Json> delete_upload_entry(const AppState& state, const std::string& path, bool delete_file);

}  // namespace galvorue
