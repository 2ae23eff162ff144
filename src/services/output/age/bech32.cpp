/*
 * Decodes Bech32 text into its lower-case human-readable part and its 5-bit data groups, checking
 * the characters, the case and the checksum. It then regroups those groups into bytes:
 * bech32_bytes takes the groups that bech32_decode returns.
 */
#include "services/output/age/bech32.h"

#include <array>

namespace galvorue::age {
namespace {

constexpr std::string_view kCharset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr size_t kChecksumLength = 6;
constexpr uint32_t kBech32Constant = 1;

std::unexpected<std::string> invalid() { return Err("invalid Bech32 encoding"); }

// The BIP-173 checksum. For a valid string, the expanded HRP followed by the data and checksum
// values yields exactly 1.
uint32_t polymod(const std::vector<uint8_t>& values) {
  constexpr std::array<uint32_t, 5> generators = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
  uint32_t chk = 1;
  for (uint8_t v : values) {
    uint32_t top = chk >> 25;
    chk = ((chk & 0x1ffffff) << 5) ^ v;
    for (size_t i = 0; i < generators.size(); ++i)
      if ((top >> i) & 1) chk ^= generators[i];
  }
  return chk;
}

// Spreads each HRP character over two values, high bits first and then the low 5 bits, with a zero
// between them, so the checksum covers the HRP.
std::vector<uint8_t> expand_hrp(std::string_view hrp) {
  std::vector<uint8_t> out;
  out.reserve(hrp.size() * 2 + 1);
  for (char c : hrp) out.push_back(static_cast<uint8_t>(c) >> 5);
  out.push_back(0);
  for (char c : hrp) out.push_back(static_cast<uint8_t>(c) & 31);
  return out;
}

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
char to_lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// Every character printable ASCII, and not a mix of upper and lower case.
bool has_valid_characters(std::string_view text) {
  bool upper = false, lower = false;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u < 33 || u > 126) return false;
    upper |= is_upper(c);
    lower |= is_lower(c);
  }
  return !(upper && lower);
}

}  // namespace

Result<Bech32> bech32_decode(std::string_view text) {
  if (!has_valid_characters(text)) return invalid();
  // The last '1' is the separator, because '1' may appear in the HRP but is not in the charset. At
  // least six characters must follow it for the checksum.
  size_t sep = text.rfind('1');
  if (sep == std::string_view::npos || sep == 0 || text.size() - sep - 1 < kChecksumLength) return invalid();

  Bech32 out;
  // The HRP is lower-cased before it is checksummed, so an all upper-case string checks the same
  // as its lower-case form.
  for (char c : text.substr(0, sep)) out.hrp.push_back(to_lower(c));
  std::vector<uint8_t> values = expand_hrp(out.hrp);
  for (char c : text.substr(sep + 1)) {
    size_t v = kCharset.find(to_lower(c));
    if (v == std::string_view::npos) return invalid();
    values.push_back(static_cast<uint8_t>(v));
  }
  if (polymod(values) != kBech32Constant) return invalid();

  size_t data_len = text.size() - sep - 1 - kChecksumLength;
  auto data_begin = values.end() - static_cast<std::ptrdiff_t>(data_len + kChecksumLength);
  out.groups.assign(data_begin, data_begin + static_cast<std::ptrdiff_t>(data_len));
  return out;
}

Result<std::vector<uint8_t>> bech32_bytes(const std::vector<uint8_t>& groups) {
  std::vector<uint8_t> out;
  out.reserve(groups.size() * 5 / 8);
  uint32_t acc = 0;
  int bits = 0;
  for (uint8_t g : groups) {
    if (g >> 5) return invalid();
    acc = (acc << 5) | g;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>((acc >> bits) & 0xff));
    }
  }
  // For example, 52 groups carry 260 bits, which gives 32 bytes and 4 left-over bits that must be
  // zero. Five or more left-over bits would be a whole unused group.
  if (bits >= 5 || (acc & ((1u << bits) - 1)) != 0) return invalid();
  return out;
}

}  // namespace galvorue::age
