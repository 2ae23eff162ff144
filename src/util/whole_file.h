// Whole-file reads and atomic replacement, for the program's small files.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace galvorue {

// Every byte of the file; the error is the system's description ("Is a directory (os error 21)").
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Replaces the file's content so that a reader (or a crash) sees either the old or the
// new text, never a part: a hidden temporary beside it ("." + name + ".<pid>-<n>.tmp"),
// written and flushed to disk, then renamed over the target.
// Writes the file in place (created, or truncated and rewritten). With a mode, the file
// ends with exactly that mode even when it existed with a wider one; a file that cannot
// be given the mode is left as it was and the call fails.
Status write_file_in_place(const std::filesystem::path& path, std::string_view text,
                           std::optional<mode_t> exact_mode = std::nullopt);

// The new file is readable by its owner only (mode 0600).
Status replace_file_atomically(const std::filesystem::path& path, std::string_view text);

}  // namespace galvorue
