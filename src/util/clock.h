// Time as the program sees it: wall clock, monotonic clock, local time formatting and sleeping.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace galvorue {

class Clock {
 public:
  using Monotonic = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  // Wall-clock milliseconds since the Unix epoch; a time before the epoch counts as 0.
  virtual int64_t now_ms() const = 0;
  virtual Monotonic monotonic() const = 0;
  // The current local time through a strftime pattern.
  virtual std::string local_format(const char* pattern) const = 0;
  virtual void sleep_for(std::chrono::nanoseconds d) const = 0;
  void sleep_until(Monotonic t) const {
    auto now = monotonic();
    if (t > now) sleep_for(t - now);
  }
};

class SystemClock final : public Clock {
 public:
  int64_t now_ms() const override;
  Monotonic monotonic() const override;
  std::string local_format(const char* pattern) const override;
  void sleep_for(std::chrono::nanoseconds d) const override;
};

Clock& system_clock();

// strftime of a local time given in seconds since the epoch.
std::string format_local_time(int64_t epoch_seconds, const char* pattern);

// "%Y-%m-%d %H:%M:%S" of now, the time stamp of backend.log lines and sidecars.
std::string log_timestamp(const Clock& clock = system_clock());

}  // namespace galvorue
