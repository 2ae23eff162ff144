// What the page's level meter would draw of a `mic-input-level` row: each of its 16 levels
// as a bar of 4 to 36 px (the level, clamped to 0..1, times 36, rounded; 4 px at least).
// Most rows of a steady sound draw the bars the meter already shows, and handing the page
// such a row costs as much as one that moves them, so the shell hands it only rows that
// move a bar. The page's lib/format.ts draws by the same rule.
#pragma once

#include <array>
#include <optional>

#include "util/json.h"

namespace galvorue {

inline constexpr size_t kMeterBars = 16;
using MeterBars = std::array<int, kMeterBars>;

// The bars' heights in px; none when the payload is not a row of levels (an object with a
// non-empty "bins" array), which the shell then always hands on.
std::optional<MeterBars> meter_bars(const Json& payload);

}  // namespace galvorue
