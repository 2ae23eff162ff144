// Folders that hold what only the signed-in user may read (recordings, their sidecars).
#pragma once

#include <filesystem>

#include "util/result.h"

namespace galvorue {

// Creates the folder and any missing parents. The folder itself ends with mode 0700,
// also when it already existed with a wider one; parents get the usual mode. A symlink
// or a non-folder in its place is left untouched and is an error.
Status create_private_folder(const std::filesystem::path& folder);

}  // namespace galvorue
