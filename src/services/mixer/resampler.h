// Linear-interpolation resampler of one source to 48 kHz, in 32-bit float throughout.
#pragma once

#include <cstdint>
#include <vector>

#include "services/mixer/audio_chunk.h"

namespace galvorue {

inline constexpr uint32_t kOutputRate = 48000;
inline constexpr size_t kMaxResamplerOutput = 3840;  // 80 ms at 48 kHz

class Resampler {
 public:
  explicit Resampler(uint32_t in_rate) : in_rate_(in_rate) {}

  // At most kMaxResamplerOutput samples. A chunk at a new rate drops the held input.
  std::vector<float> process(const AudioChunk& chunk);

  uint32_t in_rate() const { return in_rate_; }
  size_t pending_size() const { return pending_.size(); }
  float position() const { return pos_; }

 private:
  uint32_t in_rate_;
  float pos_ = 0.0f;
  std::vector<float> pending_;
};

}  // namespace galvorue
