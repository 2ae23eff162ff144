/*
 * Reads and writes whole small files with POSIX calls wrapped in OwnedFd, turning errno into error
 * text. write_file_in_place rewrites the file itself, while replace_file_atomically writes a
 * uniquely named hidden temporary beside the target, syncs it, renames it over the target and then
 * syncs the folder.
 */
#include "util/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "util/console.h"
#include "util/os_error.h"
#include "util/owned_fd.h"

namespace galvorue {
namespace {

// The pid and an atomic counter keep names unique across processes and threads, e.g.
// ".notes.json.4242-0.tmp"; staying in the same folder keeps the rename on one filesystem.
std::filesystem::path temporary_beside(const std::filesystem::path& path) {
  static std::atomic<unsigned long> counter{0};
  std::string name = "." + path.filename().string() + "." + std::to_string(::getpid()) + "-" +
                     std::to_string(counter.fetch_add(1)) + ".tmp";
  return path.parent_path() / name;
}

void sync_folder(const std::filesystem::path& folder) {
  // A bare file name has an empty parent, hence "."; failures are ignored, so the folder sync is
  // best effort only.
  OwnedFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Err(last_os_error());
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      return Err(last_os_error());
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  return bytes;
}

Status write_file_in_place(const std::filesystem::path& path, std::string_view text,
                           std::optional<mode_t> exact_mode) {
  // There is no O_TRUNC, so the old content survives until the mode is set; the mode argument
  // takes effect only when the file is created.
  OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, exact_mode.value_or(0666)));
  if (fd.get() < 0) return Err(last_os_error());
  // A file that keeps a wider mode is not given the text (it may be a secret), and keeps
  // what it held.
  if (exact_mode && ::fchmod(fd.get(), *exact_mode) != 0) return Err(last_os_error());
  if (::ftruncate(fd.get(), 0) != 0) return Err(last_os_error());
  if (!write_all(fd.get(), text)) return Err(last_os_error());
  if (!fd.close()) return Err(last_os_error());
  return Ok();
}

Status replace_file_atomically(const std::filesystem::path& path, std::string_view text) {
  auto temp = temporary_beside(path);
  // O_EXCL makes a leftover file of the same name an error rather than something to write into.
  OwnedFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) return Err(last_os_error());
  auto fail = [&temp](int err) {
    ::unlink(temp.c_str());
    return Err(os_error_text(err));
  };
  if (!write_all(fd.get(), text) || ::fsync(fd.get()) != 0) {
    // errno is saved before close(), which may overwrite it.
    int err = errno;
    fd.close();
    return fail(err);
  }
  if (!fd.close()) return fail(errno);
  // On failure the temporary is removed and the target keeps its old content.
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  sync_folder(path.parent_path());
  return Ok();
}

}  // namespace galvorue
