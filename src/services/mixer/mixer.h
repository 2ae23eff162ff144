// The 48 kHz mono queues of both sources and the mix of one 20 ms frame.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace galvorue {

inline constexpr size_t kFrameSamples = 960;  // 20 ms at 48 kHz
using Frame = std::array<float, kFrameSamples>;

// A first-in-first-out queue of samples with a ceiling: a source that delivers faster
// than the clock consumes, or a stalled recorder, loses its oldest samples instead of
// growing memory for the whole recording. One line per episode says so.
class SampleQueue {
 public:
  SampleQueue(std::string source_name, size_t capacity)
      : name_(std::move(source_name)), capacity_(capacity) {}

  void append(const std::vector<float>& samples);
  // The next sample, or 0 when the queue is empty.
  float pop_or_zero();
  void clear() { samples_.clear(); }
  size_t size() const { return samples_.size(); }

 private:
  std::string name_;
  size_t capacity_;
  std::deque<float> samples_;
  bool overflowing_ = false;
};

// m × gain + l for each sample, limited to −1 … 1; a NaN sum becomes −1.
void mix_frame(SampleQueue& mic, SampleQueue& loopback, float gain, Frame& frame);

inline float clamp_sample(float s) { return std::fmin(1.0f, std::fmax(-1.0f, s)); }

}  // namespace galvorue
