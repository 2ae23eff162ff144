// Whole-file reads and atomic replacement, for the small files of the recordings folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace galvorue {

// Every byte of the file; the error is the system's description ("Is a directory (os error 21)").
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Replaces the file's content so that a reader (or a crash) sees either the old or the
// new text, never a part: a hidden temporary beside it ("." + name + ".<pid>-<n>.tmp"),
// written and flushed to disk, then renamed over the target.
Status replace_file_atomically(const std::filesystem::path& path, std::string_view text);

}  // namespace galvorue
