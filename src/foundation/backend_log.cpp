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
  static std::filesystem::path dir = std::filesystem::path(".") / "GalvoRue";
  return dir;
}

}  // namespace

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
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string buf(line);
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
