// Interleaved capture samples read as mono: one float per frame, the mean of its
// channels, integers scaled by 2^-15 or 2^-31. The microphone and the loopback both
// hand their buffers to it.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace galvorue {

template <class T>
float sample_as_float(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::is_same_v<T, float>) return v;
  if constexpr (std::is_same_v<T, int16_t>) return static_cast<float>(v) * (1.0f / 32768.0f);
  if constexpr (std::is_same_v<T, int32_t>) return static_cast<float>(v) * (1.0f / 2147483648.0f);
}

// Fills `out` with one sample per frame of `channels` interleaved samples of T at `data`.
template <class T>
void interleaved_to_mono(const void* data, uint16_t channels, std::span<float> out) {
  auto* bytes = static_cast<const uint8_t*>(data);
  const float divisor = static_cast<float>(channels);
  for (size_t f = 0; f < out.size(); ++f) {
    float sum = 0.0f;
    for (uint16_t c = 0; c < channels; ++c) sum += sample_as_float<T>(bytes + (f * channels + c) * sizeof(T));
    out[f] = sum / divisor;
  }
}

}  // namespace galvorue
