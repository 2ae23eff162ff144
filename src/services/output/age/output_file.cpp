#include "services/output/age/output_file.h"

#include <unistd.h>

#include <cerrno>

#include "util/os_error.h"

namespace galvorue::age {
namespace {

class FdOutputFile final : public OutputFile {
 public:
  explicit FdOutputFile(int fd) : fd_(fd) {}
  ~FdOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  FdOutputFile(const FdOutputFile&) = delete;
  FdOutputFile& operator=(const FdOutputFile&) = delete;

  Result<size_t> write_some(std::span<const uint8_t> bytes) override {
    for (;;) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return Err(last_os_error());
    }
  }

  void sync_and_close() override {
    if (fd_ < 0) return;
    // The recording must be on the device before anyone announces it as saved.
    while (::fdatasync(fd_) != 0 && errno == EINTR) {
    }
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<OutputFile> fd_output_file(int fd) { return std::make_unique<FdOutputFile>(fd); }

Status write_all(OutputFile& file, std::span<const uint8_t>& rest) {
  while (!rest.empty()) {
    auto n = file.write_some(rest);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return Err("failed to write whole buffer");
    rest = rest.subspan(*n);
  }
  return Ok();
}

}  // namespace galvorue::age
