// When two names mean the same recording. A recording reaches the program under several
// names (the recorder's own path, a path from the page, the last recording's path, one
// through a link or with ".."); the recording being written and the one being uploaded
// must be recognised under any of them.
#pragma once

#include <filesystem>

namespace galvorue {

// The recording's path with links and ".." resolved as far as the file system allows
// (an absolute, normalised path when it cannot be resolved).
std::filesystem::path canonical_recording_path(const std::filesystem::path& recording);

// The same file, or the same canonical path (for a file not yet or no longer there).
bool same_recording(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace galvorue
