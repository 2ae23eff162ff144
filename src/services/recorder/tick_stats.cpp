/*
 * Accumulates one recording's tick lateness and short-frame counts in relaxed atomics, and turns
 * them into a snapshot with a 99th-percentile bound read off a 50 µs histogram. reset clears every
 * counter before a recording, record_tick and record_frame run on the recorder thread, and
 * snapshot may run on any thread. Each counter is loaded on its own, so a snapshot taken
 * mid-recording may combine values from neighbouring ticks.
 */
#include "services/recorder/tick_stats.h"

#include <algorithm>

namespace galvorue {
namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr std::chrono::milliseconds kInterval{20};

void bump(std::atomic<uint64_t>& counter) { counter.store(counter.load(kRelaxed) + 1, kRelaxed); }

}  // namespace

void TickStats::reset() {
  for (auto* counter : {&ticks_, &over_one_interval_, &padded_, &mic_padded_, &loopback_padded_})
    counter->store(0, kRelaxed);
  worst_us_.store(0, kRelaxed);
  for (auto& bucket : histogram_) bucket.store(0, kRelaxed);
}

// Only the recorder thread writes, so a load and a store need no read-modify-write.
void TickStats::record_tick(std::chrono::nanoseconds lateness) {
  // An early tick (negative lateness) counts as 0 µs, so it lands in bucket 0 and never lowers
  // worst_us_.
  auto us = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::microseconds>(lateness).count());
  bump(ticks_);
  if (us > worst_us_.load(kRelaxed)) worst_us_.store(us, kRelaxed);
  if (lateness > kInterval) bump(over_one_interval_);
  // Lateness divided by 50 µs, clamped to the last bucket: 120 µs goes to bucket 2, and 250 ms
  // goes to bucket 1999.
  size_t bucket = std::min<size_t>(kBuckets - 1, static_cast<size_t>(us / kLatenessBucket.count()));
  histogram_[bucket].store(histogram_[bucket].load(kRelaxed) + 1, kRelaxed);
}

void TickStats::record_frame(bool mic_short, bool loopback_short) {
  if (mic_short) bump(mic_padded_);
  if (loopback_short) bump(loopback_padded_);
  if (mic_short || loopback_short) bump(padded_);
}

TickStatsSnapshot TickStats::snapshot() const {
  TickStatsSnapshot s;
  s.ticks = ticks_.load(kRelaxed);
  s.worst_lateness = std::chrono::microseconds(worst_us_.load(kRelaxed));
  s.ticks_over_one_interval = over_one_interval_.load(kRelaxed);
  s.padded_frames = padded_.load(kRelaxed);
  s.mic_padded_frames = mic_padded_.load(kRelaxed);
  s.loopback_padded_frames = loopback_padded_.load(kRelaxed);
  uint64_t counted = 0;
  // The total comes from the buckets rather than ticks_, so the percentile walk below stays
  // consistent with the histogram it reads.
  for (uint32_t b = 0; b < kBuckets; ++b) counted += histogram_[b].load(kRelaxed);
  // The 99th percentile: the first bucket whose running count reaches 99% of the ticks.
  uint64_t wanted = (counted * 99 + 99) / 100, running = 0;
  // With no ticks counted, p99 stays 0. The wanted count is rounded up, so 10 ticks need all 10 to
  // be covered.
  for (uint32_t b = 0; b < kBuckets && counted > 0; ++b) {
    running += histogram_[b].load(kRelaxed);
    if (running < wanted) continue;
    // The bound is the bucket's upper edge: reaching the target in bucket 3 gives 200 µs. The last
    // bucket also holds every later tick, so the worst lateness is used there.
    s.p99_lateness = b + 1 < kBuckets ? kLatenessBucket * (b + 1) : s.worst_lateness;
    break;
  }
  // An edge can pass the worst tick, as when the worst is 120 µs in bucket 2 with an edge of 150
  // µs, so the bound is capped at the worst.
  s.p99_lateness = std::min(s.p99_lateness, s.worst_lateness);
  return s;
}

}  // namespace galvorue
