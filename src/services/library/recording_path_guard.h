// Paths that arrive from the page name a recording of the current recordings folder and
// nothing else: only the last component counts, and it must be a name the recordings list
// shows (".age", ".ogg", ".wav"). Files elsewhere are never read, written or removed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace galvorue {

// current_dir / <file name of given>, or `refusal` as the error.
Result<std::filesystem::path> confine_to_recordings_dir(std::string_view given,
                                                        const std::filesystem::path& current_dir,
                                                        std::string_view refusal);

}  // namespace galvorue
