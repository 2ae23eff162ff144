// The names in one folder, in the order the file system yields them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "util/result.h"

namespace galvorue {

// Every entry's name but "." and "..". Errors: "Failed reading recordings dir: {e}"
// (the folder cannot be opened) and "Failed reading dir entry: {e}" (the walk fails).
Result<std::vector<std::string>> list_folder_names(const std::filesystem::path& folder);

}  // namespace galvorue
