// Unrecoverable failures of one thread.
//
// panic() reports the failure through the installed hook, then unwinds its own
// thread with PanicUnwind. Every thread entry and every C callback runs its body
// through a catch boundary (run_guarded), so a panic ends only its own thread;
// on the main thread the boundary ends the process with exit code 101.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <source_location>
#include <string>

namespace galvorue {

struct PanicInfo {
  std::string file;
  uint32_t line = 0;
  uint32_t column = 0;
  std::optional<std::string> message;

  // "panicked at file:line:col" and, with a message, ":\n<message>".
  std::string describe() const;
};

// Thrown by panic() after the report. It does not derive from std::exception,
// so an ordinary catch of std::exception cannot swallow it.
struct PanicUnwind {};

using PanicHook = std::function<void(const PanicInfo&)>;

// The hook runs on the panicking thread before it unwinds. Install it before any thread starts.
void set_panic_hook(PanicHook hook);

// Reports through the hook (or to stderr when none is installed).
void report_panic(const PanicInfo& info) noexcept;

[[noreturn]] void panic(std::string message, std::source_location loc = std::source_location::current());

// Runs fn inside a catch boundary. A PanicUnwind was already reported; any other
// exception is reported here as a panic at the boundary's location. Returns false
// when fn did not complete.
bool run_guarded(const std::function<void()>& fn,
                 std::source_location loc = std::source_location::current()) noexcept;

// The boundary for main-thread entries (GTK callbacks, the run loop): a panic ends
// the process with exit code 101 after flushing the standard streams.
void run_guarded_main(const std::function<void()>& fn,
                      std::source_location loc = std::source_location::current()) noexcept;

inline constexpr int kPanicExitCode = 101;

}  // namespace galvorue
