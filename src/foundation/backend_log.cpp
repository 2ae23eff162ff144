/*
 * Keeps the log folder in a mutex-guarded static, builds time-stamped log lines and appends each
 * one to <dir>/Logs/backend.log after escaping its control characters. set_backend_log_dir
 * replaces the folder and backend_log_path reads it under the same lock. append_backend_log opens,
 * writes and closes the file on every call, so no descriptor is kept between lines.
 */
#include "foundation/backend_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "util/clock.h"
#include "util/console.h"

namespace galvorue {
namespace {

std::mutex& dir_mutex() {
  static std::mutex m;
  return m;
}

std::filesystem::path& log_dir() {
  // Used until set_backend_log_dir runs, and relative to the working directory.
  static std::filesystem::path dir = std::filesystem::path(".") / "GalvoRue";
  return dir;
}

void append_hex_escape(std::string& out, const char* prefix, unsigned value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  // High nibble first, then low: 0x1B gives "1b".
  out.push_back(kHex[(value >> 4) & 0xF]);
  out.push_back(kHex[value & 0xF]);
}

}  // namespace

std::string escape_log_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      append_hex_escape(out, "\\x", c);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // C1 controls (U+0080..U+009F): some terminals act on them as they do on ESC.
      append_hex_escape(out, "\\u00", static_cast<unsigned char>(text[++i]));
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

void set_backend_log_dir(const std::filesystem::path& app_data_dir) {
  std::lock_guard<std::mutex> lk(dir_mutex());
  log_dir() = app_data_dir;
}

std::filesystem::path backend_log_path() {
  std::lock_guard<std::mutex> lk(dir_mutex());
  return log_dir() / "Logs" / "backend.log";
}

void append_backend_log(std::string_view line) {
  try {
    auto path = backend_log_path();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // O_APPEND puts each write at the end even with other writers; mode 0600 applies only when the
    // file is created.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // One entry is one line whatever its texts hold: a name or a reply cannot forge lines.
    std::string buf = escape_log_text(line);
    buf.push_back('\n');
    write_all(fd, buf);
    ::close(fd);
  } catch (...) {
    // Logging never fails its caller.
  }
}

std::string log_line(std::string_view tag, std::string_view text) {
  std::string line = "[" + log_timestamp() + "][";
  line += tag;
  line += "] ";
  line += text;
  return line;
}

}  // namespace galvorue
