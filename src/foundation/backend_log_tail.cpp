/*
 * Streams backend.log in 64 KiB reads through LineTail, which splits the bytes at line feeds,
 * drops one trailing carriage return per line, checks each line as UTF-8 and keeps only the last n
 * in a deque. backend_log_tail clamps n and returns placeholder texts for a missing file or one
 * with no lines. It wraps any read or UTF-8 failure in "Failed to read log".
 */
#include "foundation/backend_log_tail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "util/os_error.h"
#include "util/text.h"

namespace galvorue {
namespace {

constexpr uint32_t kDefaultLines = 120;
constexpr uint32_t kMostLines = 500;

// Links followed; attributes that cannot be read count as no file.
bool is_regular_file_at(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Keeps the last `limit` complete lines. A line feed never occurs inside a multi-byte
// character, so checking each line checks the whole text.
class LineTail {
 public:
  explicit LineTail(size_t limit) : limit_(limit) {}

  Status feed(std::string_view bytes) {
    size_t start = 0;
    // A line can straddle two reads: the piece before the first line feed is appended to what
    // partial_ still holds from the previous chunk.
    for (size_t lf = bytes.find('\n'); lf != std::string_view::npos; lf = bytes.find('\n', start)) {
      partial_.append(bytes.substr(start, lf - start));
      if (auto s = finish_line(); !s) return s;
      start = lf + 1;
    }
    partial_.append(bytes.substr(start));
    return Ok();
  }

  Status end() {
    // A last line without a line feed still counts, but an empty remainder adds nothing, so a file
    // ending in "\n" gives no blank last line.
    if (partial_.empty()) return Ok();
    if (!is_valid_utf8(partial_)) return Err(kNotUtf8);
    push(std::move(partial_));
    return Ok();
  }

  bool empty() const { return lines_.empty(); }

  std::string joined() const {
    std::string out;
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (i) out += '\n';
      out += lines_[i];
    }
    return out;
  }

 private:
  static constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";

  Status finish_line() {
    if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
    if (!is_valid_utf8(partial_)) return Err(kNotUtf8);
    push(std::move(partial_));
    // Clears the moved-from string so the next line starts empty.
    partial_.clear();
    return Ok();
  }

  void push(std::string line) {
    lines_.push_back(std::move(line));
    // With limit 2, the lines a, b, c leave b, c.
    if (lines_.size() > limit_) lines_.pop_front();
  }

  size_t limit_;
  std::string partial_;
  std::deque<std::string> lines_;
};

}  // namespace

Result<std::string> backend_log_tail(const std::filesystem::path& log_path,
                                     std::optional<uint32_t> max_lines) {
  if (!is_regular_file_at(log_path)) return std::string(kNoLogYetText);
  // Absent gives 120, 0 gives 1, 900 gives 500.
  uint32_t n = std::min(std::max(max_lines.value_or(kDefaultLines), 1u), kMostLines);
  int fd = ::open(log_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err("Failed to read log", last_os_error());
  LineTail tail(n);
  char buf[65536];
  Status status = Ok();
  for (;;) {
    ssize_t got = ::read(fd, buf, sizeof buf);
    // A read cut short by a signal is retried; any other error ends the loop with the OS error
    // kept.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) status = Err(last_os_error());
    if (got <= 0) break;
    if (status = tail.feed(std::string_view(buf, static_cast<size_t>(got))); !status) break;
  }
  ::close(fd);
  if (status) status = tail.end();
  if (!status) return Err("Failed to read log", status.error());
  if (tail.empty()) return std::string(kLogEmptyText);
  return tail.joined();
}

}  // namespace galvorue
