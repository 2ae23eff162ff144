/*
 * Serialises the two Ogg Opus header packets byte by byte into vectors, with multi-byte fields
 * written little-endian by put_le.
 */
#include "services/output/ogg_opus/opus_headers.h"

#include <string_view>

namespace galvorue {
namespace {

void put_text(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

template <class T>
void put_le(std::vector<uint8_t>& out, T value) {
  // Cast to unsigned so the shifts are well defined for signed T; a uint16_t 312 gives bytes 0x38,
  // 0x01.
  auto v = static_cast<std::make_unsigned_t<T>>(value);
  for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> opus_head(uint8_t channels, uint16_t pre_skip, uint32_t input_rate) {
  std::vector<uint8_t> out;
  // 8 magic bytes plus 1+1+2+4+2+1 field bytes make 19.
  out.reserve(19);
  put_text(out, "OpusHead");
  out.push_back(1);
  out.push_back(channels);
  put_le<uint16_t>(out, pre_skip);
  put_le<uint32_t>(out, input_rate);
  put_le<int16_t>(out, 0);
  out.push_back(0);
  return out;
}

std::vector<uint8_t> opus_tags() {
  constexpr std::string_view vendor = "galvorue-app";
  std::vector<uint8_t> out;
  // 8 magic + 4 length + 12 vendor + 4 comment count = 28 bytes.
  out.reserve(28);
  put_text(out, "OpusTags");
  put_le<uint32_t>(out, static_cast<uint32_t>(vendor.size()));
  put_text(out, vendor);
  put_le<uint32_t>(out, 0);
  return out;
}

}  // namespace galvorue
