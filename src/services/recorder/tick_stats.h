// How punctual the recorder's 20 ms clock is and how often a source ran short of a whole
// frame. Kept for tests and the benchmark: never shown to users, never logged. Written by
// the recorder thread only, once per tick, without locks; any thread may take a snapshot.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace galvorue {

struct TickStatsSnapshot {
  uint64_t ticks = 0;
  std::chrono::microseconds worst_lateness{0};
  // The smallest bound that at least 99% of the ticks' lateness stays within, to the
  // histogram's resolution (kLatenessBucket); the worst when that is past the histogram.
  std::chrono::microseconds p99_lateness{0};
  uint64_t ticks_over_one_interval = 0;  // more than 20 ms late
  // Frames written while a source that had started delivering held less than a frame.
  uint64_t padded_frames = 0;
  uint64_t mic_padded_frames = 0;
  uint64_t loopback_padded_frames = 0;
};

class TickStats {
 public:
  static constexpr std::chrono::microseconds kLatenessBucket{50};
  static constexpr size_t kBuckets = 2000;  // 0 to 100 ms; later ticks count in the last bucket

  // Forgets everything: one recording's figures start from zero.
  void reset();
  void record_tick(std::chrono::nanoseconds lateness);
  void record_frame(bool mic_short, bool loopback_short);
  TickStatsSnapshot snapshot() const;

 private:
  std::atomic<uint64_t> ticks_{0};
  std::atomic<int64_t> worst_us_{0};
  std::atomic<uint64_t> over_one_interval_{0};
  std::atomic<uint64_t> padded_{0};
  std::atomic<uint64_t> mic_padded_{0};
  std::atomic<uint64_t> loopback_padded_{0};
  std::array<std::atomic<uint32_t>, kBuckets> histogram_{};
};

}  // namespace galvorue
