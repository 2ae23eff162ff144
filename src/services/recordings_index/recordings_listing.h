// The recordings of one folder (".age", ".ogg", ".wav"; regular files only, links not
// followed), each with its upload state.
#pragma once

#include <filesystem>
#include <vector>

#include "services/recordings_index/recording_index_entry.h"
#include "util/result.h"

namespace galvorue {

// The rows, by path in descending byte order. Errors: "Failed reading recordings dir: {e}",
// "Failed reading dir entry: {e}". Never creates the folder, writes nothing.
Result<std::vector<RecordingIndexEntry>> list_recordings(const std::filesystem::path& folder);

}  // namespace galvorue
