// Files of the recordings folder, opened so that a link is never followed, a FIFO or
// device is never waited on, and nothing is read without end: only regular files count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "util/owned_fd.h"

namespace galvorue {

enum class FileFault {
  kUnreadable,  // the system refused (missing, no permission …)
  kNotRegular,  // a link (symbolic or hard), folder, FIFO, socket or device
  kTooLarge,
};

struct FileError {
  FileFault fault = FileFault::kUnreadable;
  std::string text;  // the system's description, or what the file is not
};

template <typename T>
using FileResult = std::expected<T, FileError>;

struct OpenedFile {
  OwnedFd fd;
  uint64_t size = 0;
};

// The entry itself, opened for reading; anything but a regular file with one name is
// refused on the open descriptor, so what was checked is what gets read.
FileResult<OpenedFile> open_regular_file(const std::filesystem::path& path);

// Every byte of a regular file that holds at most `cap` bytes.
FileResult<std::string> read_regular_file(const std::filesystem::path& path, size_t cap);

// Whether the entry itself (a link is not followed) is a regular file.
bool is_regular_entry(const std::filesystem::path& path);

}  // namespace galvorue
