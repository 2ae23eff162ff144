#include "services/mixer/resampler.h"

#include <algorithm>

namespace galvorue {

std::vector<float> Resampler::process(const AudioChunk& chunk) {
  if (chunk.sample_rate != in_rate_) {
    in_rate_ = chunk.sample_rate;
    pos_ = 0.0f;
    pending_.clear();
  }
  pending_.insert(pending_.end(), chunk.samples.begin(), chunk.samples.end());
  std::vector<float> out;
  if (in_rate_ == 0) return out;

  const float step = static_cast<float>(in_rate_) / static_cast<float>(kOutputRate);
  out.reserve(
      std::min(kMaxResamplerOutput, static_cast<size_t>(static_cast<float>(pending_.size()) / step) + 1));
  size_t i = 0;
  while (true) {
    i = static_cast<size_t>(pos_);
    if (out.size() >= kMaxResamplerOutput || i + 1 >= pending_.size()) break;
    const float frac = pos_ - static_cast<float>(i);
    out.push_back((pending_[i + 1] - pending_[i]) * frac + pending_[i]);
    pos_ += step;
  }
  // With a step above 2 the position can pass the end of the held input; the part
  // beyond it is carried in the position, never read or removed.
  if (i > 0) {
    size_t drop = std::min(i, pending_.size());
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(drop));
    pos_ -= static_cast<float>(drop);
  }
  return out;
}

}  // namespace galvorue
