/*
 * Creates the recording file with O_EXCL, so an existing name yields an empty optional instead of
 * being opened; O_CLOEXEC keeps the descriptor from child processes.
 */
#include "services/output/recording_file.h"

#include <fcntl.h>

#include <cerrno>

#include "util/os_error.h"

namespace galvorue {

Result<std::optional<OwnedFd>> create_recording_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) return std::optional<OwnedFd>(OwnedFd(fd));
  if (errno == EEXIST) return std::optional<OwnedFd>();
  return Err(last_os_error());
}

}  // namespace galvorue
