#include "services/output/age/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/backend_log.h"
#include "util/os_error.h"

namespace galvorue::age {
namespace {

// The end of a stream: a sealed chunk a refused write left held, then the last chunk, with a
// chunk to spare for the end-of-stream page.
constexpr off_t kEndReserve = 3 * (64 * 1024 + 16);
// The reserve moves ahead in steps, so a recording asks the file system about once a megabyte.
constexpr off_t kReserveStep = 1 << 20;

int allocate_kept_size(int fd, int mode, off_t from, off_t length) {
  int rc;
  while ((rc = ::fallocate(fd, mode | FALLOC_FL_KEEP_SIZE, from, length)) != 0 && errno == EINTR) {
  }
  return rc;
}

class FdOutputFile final : public OutputFile {
 public:
  explicit FdOutputFile(int fd) : fd_(fd) {}
  ~FdOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  FdOutputFile(const FdOutputFile&) = delete;
  FdOutputFile& operator=(const FdOutputFile&) = delete;

  Result<size_t> write_some(std::span<const uint8_t> bytes) override {
    if (!ending_)
      if (auto kept = keep_end_reserve_past(written_ + static_cast<off_t>(bytes.size())); !kept)
        return std::unexpected(kept.error());
    for (;;) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n >= 0) {
        written_ += n;
        return static_cast<size_t>(n);
      }
      if (errno != EINTR) return Err(last_os_error());
    }
  }

  void begin_end() override { ending_ = true; }

  Status sync_and_close() override {
    if (fd_ < 0) return Ok();
    release_unused_reserve();
    // The recording must be on the device before anyone announces it as saved.
    int synced;
    while ((synced = ::fdatasync(fd_)) != 0 && errno == EINTR) {
    }
    std::string sync_error = synced != 0 ? last_os_error() : std::string();
    int closed = ::close(fd_);
    std::string close_error = closed != 0 ? last_os_error() : std::string();
    fd_ = -1;
    if (!sync_error.empty()) return Err("flushing the recording to disk", sync_error);
    if (!close_error.empty()) return Err("closing the recording", close_error);
    return Ok();
  }

 private:
  // A full step when there is room for it, else just the reserve; the error is the file
  // system's when not even that fits.
  Status keep_end_reserve_past(off_t data_end) {
    const off_t needed = data_end + kEndReserve;
    if (!reserving_ || needed <= reserved_) return Ok();
    for (off_t wanted : {needed + kReserveStep, needed}) {
      if (allocate_kept_size(fd_, 0, reserved_, wanted - reserved_) == 0) {
        reserved_ = wanted;
        return Ok();
      }
      if (errno != ENOSPC && errno != EDQUOT) {
        reserving_ = false;  // space cannot be kept back here (a pipe, a file system without it)
        return Ok();
      }
    }
    return Err(last_os_error());
  }

  // The unused reserve is given back, so what the file holds on disk is its data. The reserve
  // lies past the end of the file, where a punched hole frees nothing on some file systems;
  // truncating to the file's own length frees it on all of them and cannot cut any data.
  // A file that keeps its reserve is still a whole recording: the failure is only noted.
  void release_unused_reserve() {
    if (reserved_ == 0) return;
    reserved_ = 0;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return note_reserve_kept(last_os_error());
    int rc;
    while ((rc = ::ftruncate(fd_, st.st_size)) != 0 && errno == EINTR) {
    }
    if (rc != 0) note_reserve_kept(last_os_error());
  }

  static void note_reserve_kept(const std::string& error) {
    append_backend_log(
        log_line("WARN", "Could not give back the disk space kept ahead of a recording: " + error));
  }

  int fd_;
  off_t written_ = 0;
  off_t reserved_ = 0;
  bool reserving_ = true;
  bool ending_ = false;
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
