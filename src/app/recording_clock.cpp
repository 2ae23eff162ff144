/*
 * Runs a recording clock on millisecond timestamps. A pause closes the running segment into the
 * total, a resume opens a new segment, and the elapsed time adds the open segment without closing
 * it.
 */
#include "app/recording_clock.h"

#include "util/saturating.h"

namespace galvorue {

void clock_pause(RecordingClock& clock, int64_t now_ms) {
  // A pause while already paused changes nothing.
  if (!clock.running_since_ms) return;
  clock.accumulated_ms = sat_add(clock.accumulated_ms, sat_sub(now_ms, *clock.running_since_ms));
  clock.running_since_ms.reset();
}

void clock_resume(RecordingClock& clock, int64_t now_ms) {
  if (clock.running_since_ms) return;
  clock.running_since_ms = now_ms;
}

int64_t clock_elapsed_ms(const RecordingClock& clock, int64_t now_ms) {
  if (!clock.running_since_ms) return clock.accumulated_ms;
  return sat_add(clock.accumulated_ms, sat_sub(now_ms, *clock.running_since_ms));
}

}  // namespace galvorue
