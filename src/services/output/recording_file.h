// Creating the recording file.
#pragma once

#include <filesystem>

#include "util/result.h"

namespace galvorue {

// Creates the file for writing, readable by its owner only (0600). An existing file of that name
// is never truncated: the call fails instead. Returns the open descriptor or the system's error text.
Result<int> create_recording_file(const std::filesystem::path& path);

}  // namespace galvorue
