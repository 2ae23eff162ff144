// The time measure of the current recording: closed segments plus the running one.
#pragma once

#include <cstdint>
#include <optional>

namespace galvorue {

struct RecordingClock {
  std::optional<int64_t> running_since_ms;
  int64_t accumulated_ms = 0;
};

// The caller holds the clock's lock. Arithmetic saturates instead of wrapping.
void clock_pause(RecordingClock& clock, int64_t now_ms);
void clock_resume(RecordingClock& clock, int64_t now_ms);
// Closed segments plus the running one up to now.
int64_t clock_elapsed_ms(const RecordingClock& clock, int64_t now_ms);

}  // namespace galvorue
