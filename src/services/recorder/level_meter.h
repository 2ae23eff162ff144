// The microphone level meter: at most one row of 16 bars every 42 ms, computed on the
// audio callback thread without ever waiting.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <span>

#include "foundation/app_handle.h"
#include "util/clock.h"

namespace galvorue {

inline constexpr size_t kLevelBins = 16;
inline constexpr size_t kLevelMaxSamples = 4096;
inline constexpr std::chrono::nanoseconds kLevelMinInterval{42'000'000};

// sqrt(min(1, max(0, 17 × rms))), all in 32-bit float.
float level(std::span<const float> samples);
// The 16 bins of the first at most 4096 samples; the last bin takes the remainder.
std::array<float, kLevelBins> level_bins(std::span<const float> samples);

class LevelMeter {
 public:
  // The first buffer is shown: the last emission is set 10 s in the past.
  LevelMeter(std::shared_ptr<AppHandle> app, const Clock& clock);

  // Emits `mic-input-level` unless the last emission was under 42 ms ago or another
  // thread is using the meter.
  void emit_mic_level(std::span<const float> samples);

  // Keeps the meter busy while the lock lives (tests use it to show a busy meter drops buffers).
  std::unique_lock<std::mutex> hold_for_testing() { return std::unique_lock<std::mutex>(mutex_); }

 private:
  std::shared_ptr<AppHandle> app_;
  const Clock& clock_;
  std::mutex mutex_;
  Clock::Monotonic last_emit_;
};

}  // namespace galvorue
