// Console lines: one write per whole line, so lines from several threads never mix
// and nothing waits in a buffer when the process ends.
#pragma once

#include <string_view>

namespace galvorue {

class Console {
 public:
  virtual ~Console() = default;
  virtual void out(std::string_view line) = 0;  // progress, standard output
  virtual void err(std::string_view line) = 0;  // failures, standard error
};

class ProcessConsole final : public Console {
 public:
  void out(std::string_view line) override;
  void err(std::string_view line) override;
};

// The process-wide console; tests swap it with ScopedConsole.
Console& console();

class ScopedConsole {
 public:
  explicit ScopedConsole(Console& replacement);
  ~ScopedConsole();
  ScopedConsole(const ScopedConsole&) = delete;
  ScopedConsole& operator=(const ScopedConsole&) = delete;

 private:
  Console* previous_;
};

// Writes the whole buffer to a file descriptor, looping only on short writes.
bool write_all(int fd, std::string_view bytes);

}  // namespace galvorue
