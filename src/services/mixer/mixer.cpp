/*
 * Keeps each source's samples in a bounded queue and drains the microphone and loopback queues in
 * step, one sample of each per output sample, to build a mixed frame. Overflow drops the oldest
 * samples and is reported once per episode.
 */
#include "services/mixer/mixer.h"

#include "foundation/failure_report.h"

namespace galvorue {

void SampleQueue::append(const std::vector<float>& samples) {
  samples_.insert(samples_.end(), samples.begin(), samples.end());
  if (samples_.size() <= capacity_) {
    // The episode ends only when the queue falls to half capacity, so a queue hovering at its
    // ceiling reports once rather than on every append.
    if (samples_.size() <= capacity_ / 2) overflowing_ = false;
    return;
  }
  size_t excess = samples_.size() - capacity_;
  samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(excess));
  if (!overflowing_) {
    overflowing_ = true;
    report_failure(name_ + " audio is arriving faster than it is recorded; dropping the oldest samples");
  }
}

float SampleQueue::pop_or_zero() {
  if (samples_.empty()) return 0.0f;
  float s = samples_.front();
  samples_.pop_front();
  if (samples_.size() <= capacity_ / 2) overflowing_ = false;
  return s;
}

void mix_frame(SampleQueue& mic, SampleQueue& loopback, float gain, Frame& frame) {
  for (float& out : frame) {
    // A source with nothing queued counts as silence, so one stalled source never holds up the
    // mix.
    float m = mic.pop_or_zero();
    float l = loopback.pop_or_zero();
    out = clamp_sample(m * gain + l);
  }
}

}  // namespace galvorue
