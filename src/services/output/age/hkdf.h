// HKDF-SHA-256 (RFC 5869) and HMAC-SHA-256 (RFC 2104) on OpenSSL.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "util/result.h"

namespace galvorue::age {

// Fills `out` with HKDF-SHA-256(ikm, salt, info). An empty salt means HashLen zero bytes.
Status hkdf_sha256(std::span<const uint8_t> ikm, std::span<const uint8_t> salt, std::string_view info,
                   std::span<uint8_t> out);

Result<std::array<uint8_t, 32>> hmac_sha256(std::span<const uint8_t> key, std::span<const uint8_t> message);

}  // namespace galvorue::age
