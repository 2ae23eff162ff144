#include "services/recorder/encrypted_frame_sink.h"

#include <unistd.h>

namespace galvorue {

// Wired to the encrypted Ogg Opus writer once it is part of the build.
Result<std::unique_ptr<FrameSink>> open_encrypted_frame_sink(int fd, const std::string&) {
  ::close(fd);
  return Err("Failed to init AGE encryption: the encrypted output is not part of this build");
}

Status check_age_recipient(std::string_view) { return Ok(); }

}  // namespace galvorue
