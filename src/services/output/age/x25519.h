// X25519 (RFC 7748) on OpenSSL.
#pragma once

#include <cstdint>
#include <span>

#include "services/output/age/secret.h"
#include "util/result.h"

namespace galvorue::age {

using PublicKey = std::array<uint8_t, 32>;

// X25519(scalar, 9): the public share of a secret scalar.
Result<PublicKey> x25519_public(std::span<const uint8_t, 32> scalar);

// X25519(scalar, point). Fails for a low-order point (an all-zero shared secret).
Result<Key32> x25519_shared(std::span<const uint8_t, 32> scalar, std::span<const uint8_t, 32> point);

}  // namespace galvorue::age
