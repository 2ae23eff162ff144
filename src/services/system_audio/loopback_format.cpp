/*
 * Turns the output device's reported wave header into a LoopbackFormat that records which of three
 * sample layouts the loopback can read. It also renders that format, with its sub-format GUID, as
 * one log line, and folds one interleaved packet down to mono floats. parse_mix_format has to run
 * before packet_to_mono, because packet_to_mono dispatches only on the kind that parse_mix_format
 * stored. A header it could not classify therefore yields silent output of the requested length
 * rather than an error.
 */
#include "services/system_audio/loopback_format.h"

#include <cstdio>

#include "services/mixer/interleaved.h"

namespace galvorue {

// GUID fields 1 to 3 are stored little-endian, the last 8 bytes as they are.
const Guid kSubformatPcm = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
const Guid kSubformatIeeeFloat = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                  0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

namespace {

// A plain tag and its extensible form count alike: tag 3 at 32 bits and tag 0xFFFE with the float
// sub-format both give kF32. Any other width, such as 24-bit PCM or 8-bit PCM, falls through to
// kUnsupported.
LoopbackSampleKind kind_of(uint16_t tag, const Guid& sub, uint16_t bits) {
  bool pcm = tag == kWaveFormatPcm || (tag == kWaveFormatExtensible && sub == kSubformatPcm);
  bool ieee = tag == kWaveFormatIeeeFloat || (tag == kWaveFormatExtensible && sub == kSubformatIeeeFloat);
  if (pcm && bits == 16) return LoopbackSampleKind::kI16;
  if (pcm && bits == 32) return LoopbackSampleKind::kI32;
  if (ieee && bits == 32) return LoopbackSampleKind::kF32;
  return LoopbackSampleKind::kUnsupported;
}

}  // namespace

LoopbackFormat parse_mix_format(const MixFormatDesc& d) {
  LoopbackFormat f;
  f.format_tag = d.format_tag;
  f.channels = d.channels;
  f.sample_rate = d.sample_rate;
  f.bits_per_sample = d.bits_per_sample;
  // The sub-format is kept only for the extensible tag, so format_line shows None for plain tags
  // even though the descriptor always carries sixteen bytes.
  if (d.format_tag == kWaveFormatExtensible) f.subformat = d.subformat;
  f.kind = kind_of(d.format_tag, d.subformat, d.bits_per_sample);
  return f;
}

std::string guid_text(const Guid& g) {
  // The first three fields are rebuilt from little-endian bytes. The cast on the top byte keeps
  // that shift on an unsigned 32-bit value instead of the promoted int.
  uint32_t a = g[0] | g[1] << 8 | g[2] << 16 | static_cast<uint32_t>(g[3]) << 24;
  unsigned b = g[4] | g[5] << 8;
  unsigned c = g[6] | g[7] << 8;
  // The text needs 36 characters and the terminator, so 40 leaves room.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", a, b, c, g[8], g[9],
                g[10], g[11], g[12], g[13], g[14], g[15]);
  return buf;
}

std::string format_line(const LoopbackFormat& f) {
  std::string sub = f.subformat ? "Some(" + guid_text(*f.subformat) + ")" : "None";
  char tag[8];
  std::snprintf(tag, sizeof tag, "%04x", static_cast<unsigned>(f.format_tag));
  return std::string("[GalvoRue][LinuxLoopback] format: tag=0x") + tag +
         " sr=" + std::to_string(f.sample_rate) + " ch=" + std::to_string(f.channels) +
         " bps=" + std::to_string(f.bits_per_sample) + " sub=" + sub;
}

std::vector<float> packet_to_mono(const void* data, size_t frames, uint32_t flags,
                                  const LoopbackFormat& format) {
  std::vector<float> out(frames, 0.0f);
  // Returning the zero-filled vector here keeps the length at `frames` for every early exit, so
  // callers can always append the result without checking its size.
  if (!data || (flags & kBufferFlagSilent) || format.channels == 0) return out;
  switch (format.kind) {
    case LoopbackSampleKind::kF32:
      interleaved_to_mono<float>(data, format.channels, out);
      break;
    case LoopbackSampleKind::kI16:
      interleaved_to_mono<int16_t>(data, format.channels, out);
      break;
    case LoopbackSampleKind::kI32:
      interleaved_to_mono<int32_t>(data, format.channels, out);
      break;
    case LoopbackSampleKind::kUnsupported:
      break;
  }
  return out;
}

}  // namespace galvorue
