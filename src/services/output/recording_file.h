// Creating the recording file.
#pragma once

#include <filesystem>
#include <optional>

#include "util/owned_fd.h"
#include "util/result.h"

namespace galvorue {

// Creates the file for writing, readable by its owner only (0600). An existing file of that
// name is never truncated: the answer is then no descriptor, so the caller can pick another
// name. Any other failure is the system's error text.
Result<std::optional<OwnedFd>> create_recording_file(const std::filesystem::path& path);

}  // namespace galvorue
