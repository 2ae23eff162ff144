// The output device's mix format as the loopback reads it, and one packet of it as mono.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace galvorue {

using Guid = std::array<uint8_t, 16>;

// The sub-formats of an extensible header, in their in-memory byte order.
extern const Guid kSubformatPcm;        // 00000001-0000-0010-8000-00AA00389B71
extern const Guid kSubformatIeeeFloat;  // 00000003-0000-0010-8000-00AA00389B71

inline constexpr uint16_t kWaveFormatPcm = 1;
inline constexpr uint16_t kWaveFormatIeeeFloat = 3;
inline constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
inline constexpr uint32_t kBufferFlagSilent = 0x2;

// The wave format header the output device reports (and, for the extensible tag, its sub-format).
struct MixFormatDesc {
  uint16_t format_tag = 0;
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  uint16_t bits_per_sample = 0;
  Guid subformat{};  // read only for the extensible tag
};

enum class LoopbackSampleKind { kF32, kI16, kI32, kUnsupported };

struct LoopbackFormat {
  uint16_t format_tag = 0;
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  uint16_t bits_per_sample = 0;
  std::optional<Guid> subformat;  // present exactly for the extensible tag
  LoopbackSampleKind kind = LoopbackSampleKind::kUnsupported;
};

LoopbackFormat parse_mix_format(const MixFormatDesc& desc);

// "[GalvoRue][LinuxLoopback] format: tag=0x0003 sr=48000 ch=2 bps=32 sub=None"
std::string format_line(const LoopbackFormat& format);
// 00000003-0000-0010-8000-00AA00389B71
std::string guid_text(const Guid& guid);

// Exactly `frames` mono samples: silence for a null pointer, the silent flag or an
// unsupported kind; otherwise the mean of each frame's channels.
std::vector<float> packet_to_mono(const void* data, size_t frames, uint32_t flags,
                                  const LoopbackFormat& format);

}  // namespace galvorue
