// The strength of one frequency in a block of samples (the Goertzel filter), as the
// amplitude of a sine at that frequency.
#pragma once

#include <cmath>
#include <numbers>
#include <span>

namespace galvorue::testing {

inline double tone_amplitude(std::span<const float> samples, double frequency, double rate) {
  const double w = 2.0 * std::numbers::pi * frequency / rate;
  const double coeff = 2.0 * std::cos(w);
  double s1 = 0.0, s2 = 0.0;
  for (float x : samples) {
    double s0 = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return 2.0 * std::sqrt(std::max(0.0, power)) / static_cast<double>(samples.size());
}

inline double decibels(double a, double b) { return 20.0 * std::log10(a / std::max(b, 1e-12)); }

}  // namespace galvorue::testing
