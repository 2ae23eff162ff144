#include "services/output/recording_file.h"

#include <fcntl.h>

#include "util/os_error.h"

namespace galvorue {

Result<int> create_recording_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Err(last_os_error());
  return fd;
}

}  // namespace galvorue
