#include "services/library/plain_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/os_error.h"

namespace galvorue {
namespace {

constexpr const char* kNotRegularText = "not a regular file";
constexpr const char* kHardLinkText = "a file with more than one name (a hard link)";

FileError not_regular(const struct stat& st) {
  // A folder keeps the system's own words; every other kind is named alike.
  return {FileFault::kNotRegular, S_ISDIR(st.st_mode) ? os_error_text(EISDIR) : kNotRegularText};
}

}  // namespace

FileResult<OpenedFile> open_regular_file(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a FIFO returns at once instead of waiting for a writer.
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    int err = errno;
    if (err == ELOOP) return std::unexpected(FileError{FileFault::kNotRegular, kNotRegularText});
    return std::unexpected(FileError{FileFault::kUnreadable, os_error_text(err)});
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(FileError{FileFault::kUnreadable, last_os_error()});
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular(st));
  // A second name may sit anywhere on the same file system: a file outside the folder,
  // linked in, would be read as if it belonged here. No name at all is a file that a
  // rewrite replaced just after it was opened: what was opened is the whole earlier version.
  if (st.st_nlink > 1) return std::unexpected(FileError{FileFault::kNotRegular, kHardLinkText});
  // Reads of a regular file never block; the flag only mattered for the open.
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return OpenedFile{std::move(fd), static_cast<uint64_t>(st.st_size)};
}

FileResult<std::string> read_regular_file(const std::filesystem::path& path, size_t cap) {
  auto file = open_regular_file(path);
  if (!file) return std::unexpected(file.error());
  const FileError too_large{FileFault::kTooLarge, "file is larger than " + std::to_string(cap) + " bytes"};
  if (file->size > cap) return std::unexpected(too_large);
  std::string bytes;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(file->fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(FileError{FileFault::kUnreadable, last_os_error()});
    if (n == 0) return bytes;
    // The size may have grown since the check; the cap holds whatever the file does.
    if (bytes.size() + static_cast<size_t>(n) > cap) return std::unexpected(too_large);
    bytes.append(buf, static_cast<size_t>(n));
  }
}

bool is_regular_entry(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace galvorue
