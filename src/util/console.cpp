/*
 * Routes console lines to standard output or standard error, appending the newline before a single
 * write_all call so the line goes out as one buffer. The current console is an atomic pointer that
 * starts at a process-wide ProcessConsole; ScopedConsole swaps it and later restores it.
 */
#include "util/console.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace galvorue {
namespace {

std::atomic<Console*>& current() {
  static ProcessConsole process;
  static std::atomic<Console*> c{&process};
  return c;
}

void write_line(int fd, std::string_view line) {
  std::string buf(line);
  buf.push_back('\n');
  write_all(fd, buf);
}

}  // namespace

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A short write returns fewer bytes than asked, and the rest goes out on the next pass. An
    // interrupted call is retried, and any other error gives false.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void ProcessConsole::out(std::string_view line) { write_line(1, line); }
void ProcessConsole::err(std::string_view line) { write_line(2, line); }

Console& console() { return *current().load(); }

// exchange hands back the console that was current, and the destructor restores it, so nested
// scopes must end in reverse order.
ScopedConsole::ScopedConsole(Console& replacement) : previous_(current().exchange(&replacement)) {}
ScopedConsole::~ScopedConsole() { current().store(previous_); }

}  // namespace galvorue
