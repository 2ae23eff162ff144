/*
 * Reports panics through one process-wide hook guarded by a mutex, or as a line on standard error
 * when no hook is set. panic() reports and then throws PanicUnwind. run_guarded catches that and
 * any other exception, reporting the others at its own location, and run_guarded_main also ends
 * the process when the body did not complete.
 */
#include "util/panic.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace galvorue {
namespace {

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}

PanicHook& installed_hook() {
  static PanicHook hook;
  return hook;
}

PanicInfo info_at(const std::source_location& loc, std::optional<std::string> message) {
  return PanicInfo{loc.file_name(), loc.line(), loc.column(), std::move(message)};
}

}  // namespace

std::string PanicInfo::describe() const {
  std::string text = "panicked at " + file + ":" + std::to_string(line) + ":" + std::to_string(column);
  if (message) text += ":\n" + *message;
  return text;
}

void set_panic_hook(PanicHook hook) {
  std::lock_guard<std::mutex> lk(hook_mutex());
  installed_hook() = std::move(hook);
}

void report_panic(const PanicInfo& info) noexcept {
  // The hook is copied under the lock and called outside it, so a hook that panics or installs
  // another hook cannot deadlock on the mutex.
  PanicHook hook;
  {
    std::lock_guard<std::mutex> lk(hook_mutex());
    hook = installed_hook();
  }
  try {
    if (hook) {
      hook(info);
      return;
    }
  } catch (...) {
    // A failing hook must not turn one panic into a second; fall through to the plain report.
  }
  std::string line = "[GalvoRue][PANIC] " + info.describe() + "\n";
  // A single write to descriptor 2 bypasses the stdio buffers, and its result is ignored.
  [[maybe_unused]] auto n = ::write(2, line.data(), line.size());
}

void panic(std::string message, std::source_location loc) {
  report_panic(info_at(loc, std::move(message)));
  throw PanicUnwind{};
}

bool run_guarded(const std::function<void()>& fn, std::source_location loc) noexcept {
  try {
    fn();
    return true;
  } catch (const PanicUnwind&) {
    // Already reported by panic().
  } catch (const std::exception& e) {
    report_panic(info_at(loc, std::string(e.what())));
  } catch (...) {
    report_panic(info_at(loc, std::nullopt));
  }
  return false;
}

void run_guarded_main(const std::function<void()>& fn, std::source_location loc) noexcept {
  if (run_guarded(fn, loc)) return;
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit skips atexit handlers and static destructors, so the streams are flushed by hand first.
  std::_Exit(kPanicExitCode);
}

}  // namespace galvorue
