/*
 * Paces one capture loss and writes its log lines. The constructor takes the loss's start on the
 * monotonic clock and as local "HH:MM" text, next_wait doubles each wait up to the longest, and
 * due_to_tell turns true once, after tell_after has passed. The two tell functions write an ERROR
 * or INFO line to the backend log, then call the recovery's callback if one is set.
 */
#include "services/audio_host/capture_absence.h"

#include <algorithm>
#include <cstdio>

#include "foundation/backend_log.h"

namespace galvorue {

CaptureAbsence::CaptureAbsence(const CaptureRecovery& recovery)
    : clock_(recovery.clock ? recovery.clock : &system_clock()),
      pacing_(recovery.pacing),
      next_(recovery.pacing.first),
      lost_at_(clock_->monotonic()),
      since_(clock_->local_format("%H:%M")) {}

std::chrono::milliseconds CaptureAbsence::next_wait() {
  const auto wait = next_;
  // With the default pacing the waits run 250, 500, 1000, 2000, 2000 ms and so on.
  next_ = std::min(next_ * 2, pacing_.longest);
  return wait;
}

bool CaptureAbsence::due_to_tell() {
  if (told_ || clock_->monotonic() - lost_at_ < pacing_.tell_after) return false;
  told_ = true;
  return true;
}

std::string pacing_text(std::chrono::milliseconds d) {
  // Whole seconds print as "30 s", less than a second as "200 ms", and anything else with one
  // decimal, such as "1.5 s".
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  if (d.count() < 1000) return std::to_string(d.count()) + " ms";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(d.count()) / 1000.0);
  return text;
}

void tell_long_away(std::string_view source, const CaptureRecovery& recovery, const CaptureAbsence& absence) {
  append_backend_log(log_line("ERROR", std::string(source) +
                                           " reconnect failing: no stream after repeated attempts for " +
                                           pacing_text(recovery.pacing.tell_after) + "; still trying every " +
                                           pacing_text(recovery.pacing.longest)));
  if (recovery.long_away) recovery.long_away(absence.since());
}

void tell_back(std::string_view source, const CaptureRecovery& recovery) {
  append_backend_log(log_line("INFO", std::string(source) + " stream rebuilt after a failure"));
  if (recovery.back) recovery.back();
}

}  // namespace galvorue
