/*
 * Implements the real clock: wall time from CLOCK_REALTIME, monotonic time from steady_clock,
 * local formatting through localtime_r and strftime, and sleeping on the calling thread.
 * system_clock() hands out one shared instance that lives for the whole process.
 */
#include "util/clock.h"

#include <time.h>

#include <algorithm>
#include <thread>

namespace galvorue {

int64_t SystemClock::now_ms() const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Seconds scale to milliseconds and the nanoseconds truncate down, so 5 s plus 999999999 ns
  // gives 5999 ms.
  int64_t ms = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  return std::max<int64_t>(0, ms);
}

Clock::Monotonic SystemClock::monotonic() const { return std::chrono::steady_clock::now(); }

std::string SystemClock::local_format(const char* pattern) const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return format_local_time(ts.tv_sec, pattern);
}

void SystemClock::sleep_for(std::chrono::nanoseconds d) const { std::this_thread::sleep_for(d); }

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

std::string format_local_time(int64_t epoch_seconds, const char* pattern) {
  time_t t = static_cast<time_t>(epoch_seconds);
  tm local{};
  localtime_r(&t, &local);
  char buf[256];
  // strftime returns 0 when the text does not fit in the 256 bytes, so the result is then an empty
  // string.
  size_t n = strftime(buf, sizeof buf, pattern, &local);
  return std::string(buf, n);
}

std::string log_timestamp(const Clock& clock) { return clock.local_format("%Y-%m-%d %H:%M:%S"); }

}  // namespace galvorue
