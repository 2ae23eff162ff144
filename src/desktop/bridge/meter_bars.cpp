#include "desktop/bridge/meter_bars.h"

#include <algorithm>
#include <cmath>

namespace galvorue {
namespace {

constexpr int kBarMinPx = 4;
constexpr int kBarMaxPx = 36;

// As the page's Math.round: halves go up.
int bar_height(double level) {
  const double clamped = std::clamp(level, 0.0, 1.0);
  return std::max(kBarMinPx, static_cast<int>(std::floor(clamped * kBarMaxPx + 0.5)));
}

}  // namespace

std::optional<MeterBars> meter_bars(const Json& payload) {
  if (!payload.is_object()) return std::nullopt;
  const auto bins = payload.find("bins");
  if (bins == payload.end() || !bins->is_array() || bins->empty()) return std::nullopt;
  MeterBars bars;
  for (size_t i = 0; i < kMeterBars; ++i) {
    // The page draws a missing level, or one that is not a number, as silence.
    const Json* level = i < bins->size() ? &(*bins)[i] : nullptr;
    const double value = level && level->is_number() ? level->get<double>() : 0.0;
    bars[i] = std::isfinite(value) ? bar_height(value) : kBarMinPx;
  }
  return bars;
}

}  // namespace galvorue
