// The waits between attempts at something that failed: doubling from the first up to the
// longest, for a bounded number of attempts.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

namespace galvorue {

class Backoff {
 public:
  Backoff(std::chrono::milliseconds first, std::chrono::milliseconds longest, int attempts)
      : next_(first), longest_(longest), left_(attempts) {}

  // The wait before the next attempt; none once the attempts are spent.
  std::optional<std::chrono::milliseconds> next() {
    if (left_ <= 0) return std::nullopt;
    --left_;
    const auto wait = next_;
    next_ = std::min(next_ * 2, longest_);
    return wait;
  }

 private:
  std::chrono::milliseconds next_;
  std::chrono::milliseconds longest_;
  int left_;
};

// How a capture stream that the sound server dropped is tried again: soon at first, then
// every 2 s, for about two minutes in all.
inline Backoff capture_reconnect_backoff() {
  return Backoff(std::chrono::milliseconds(250), std::chrono::milliseconds(2000), 64);
}

}  // namespace galvorue
