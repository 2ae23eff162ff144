// The recordings of one folder (".age", ".ogg", ".wav"; regular files only, links not
// followed), each with its upload state.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "services/recordings_index/recording_index_entry.h"
#include "util/result.h"

namespace galvorue {

// Whether a file name is listed as a recording, and whether it is encrypted: ".age" is an
// encrypted recording, ".ogg" and ".wav" plain ones; byte-exact and case-sensitive.
struct RecordingKind {
  bool encrypted = false;
};
std::optional<RecordingKind> recording_kind_of(std::string_view file_name);

// The rows, by path in descending byte order. Errors: "Failed reading recordings dir: {e}",
// "Failed reading dir entry: {e}". Never creates the folder, writes nothing.
Result<std::vector<RecordingIndexEntry>> list_recordings(const std::filesystem::path& folder);

}  // namespace galvorue
