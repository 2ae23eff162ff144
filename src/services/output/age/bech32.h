// Bech32 decoding (BIP-173) with age's rules: no length limit, all upper or all lower case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace galvorue::age {

struct Bech32 {
  std::string hrp;              // lower case
  std::vector<uint8_t> groups;  // 5-bit values, checksum removed
};

// Fails with "invalid Bech32 encoding".
Result<Bech32> bech32_decode(std::string_view text);

// Regroups 5-bit values into bytes; left-over bits must be fewer than 5 and zero.
// Fails with "invalid Bech32 encoding".
Result<std::vector<uint8_t>> bech32_bytes(const std::vector<uint8_t>& groups);

}  // namespace galvorue::age
