#include "services/audio_host/capture_absence.h"

#include <algorithm>
#include <cstdio>

namespace galvorue {

CaptureAbsence::CaptureAbsence(const CaptureRecovery& recovery)
    : clock_(recovery.clock ? recovery.clock : &system_clock()),
      pacing_(recovery.pacing),
      next_(recovery.pacing.first),
      lost_at_(clock_->monotonic()),
      since_(clock_->local_format("%H:%M")) {}

std::chrono::milliseconds CaptureAbsence::next_wait() {
  const auto wait = next_;
  next_ = std::min(next_ * 2, pacing_.longest);
  return wait;
}

bool CaptureAbsence::due_to_tell() {
  if (told_ || clock_->monotonic() - lost_at_ < pacing_.tell_after) return false;
  told_ = true;
  return true;
}

std::string pacing_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  if (d.count() < 1000) return std::to_string(d.count()) + " ms";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(d.count()) / 1000.0);
  return text;
}

}  // namespace galvorue
