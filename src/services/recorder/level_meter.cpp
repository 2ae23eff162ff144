/*
 * Turns audio buffers into 16 loudness bars and limits how often they are emitted to the page. The
 * meter's mutex is only tried, so a busy meter drops the buffer instead of blocking the audio
 * thread. The 42 ms interval is both checked and updated under that lock.
 */
#include "services/recorder/level_meter.h"

#include <algorithm>
#include <cmath>

#include "util/json.h"

namespace galvorue {

float level(std::span<const float> samples) {
  float sum = 0.0f;
  for (float x : samples) sum += x * x;
  // For example, an rms of 0.01 gives 0.17 and then about 0.41. Any rms of about 0.059 or more is
  // clamped to 1.
  const float rms = std::sqrt(sum / static_cast<float>(samples.size()));
  return std::sqrt(std::min(1.0f, std::max(0.0f, 17.0f * rms)));
}

std::array<float, kLevelBins> level_bins(std::span<const float> samples) {
  std::array<float, kLevelBins> bins{};
  const size_t n = std::min(samples.size(), kLevelMaxSamples);
  if (n < kLevelBins) {
    bins.fill(level(samples.first(n)));
    return bins;
  }
  // For example, 1000 samples give chunk 62: fifteen bins of 62 and a last bin of 70. Fewer than
  // 16 samples fill every bin with one level.
  const size_t chunk = n / kLevelBins;
  for (size_t i = 0; i + 1 < kLevelBins; ++i) bins[i] = level(samples.subspan(i * chunk, chunk));
  bins[kLevelBins - 1] = level(samples.subspan((kLevelBins - 1) * chunk, n - (kLevelBins - 1) * chunk));
  return bins;
}

LevelMeter::LevelMeter(std::shared_ptr<AppHandle> app, const Clock& clock)
    : app_(std::move(app)), clock_(clock) {
  auto now = clock_.monotonic();
  constexpr auto kBack = std::chrono::seconds(10);
  // The 10 s step back is skipped when it would fall below the clock's minimum. The first buffer
  // then waits a full interval.
  const bool representable = now.time_since_epoch() >= Clock::Monotonic::min().time_since_epoch() + kBack;
  last_emit_ = representable ? now - kBack : now;
}

void LevelMeter::emit_mic_level(std::span<const float> samples) {
  if (samples.empty()) return;
  std::array<float, kLevelBins> bins;
  {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    auto now = clock_.monotonic();
    if (now - last_emit_ < kLevelMinInterval) return;
    bins = level_bins(samples);
    last_emit_ = now;
  }
  // The timestamp was already advanced, so without an app the buffer still counts as emitted.
  if (!app_) return;
  Json values = Json::array();
  for (float b : bins) values.push_back(json_f32(b));
  app_->emit("mic-input-level", Json{{"bins", std::move(values)}});
}

}  // namespace galvorue
