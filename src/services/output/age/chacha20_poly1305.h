// ChaCha20-Poly1305 sealing (RFC 8439) on OpenSSL.
#pragma once

#include <cstdint>
#include <span>

#include "util/result.h"

namespace galvorue::age {

inline constexpr size_t kAeadTagSize = 16;

// Encrypts `plaintext` into `out` (plaintext.size() + 16 bytes: the cipher text, then the tag).
Status chacha20_poly1305_seal(std::span<const uint8_t, 32> key, std::span<const uint8_t, 12> nonce,
                              std::span<const uint8_t> aad, std::span<const uint8_t> plaintext,
                              std::span<uint8_t> out);

}  // namespace galvorue::age
