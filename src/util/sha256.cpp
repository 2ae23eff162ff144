/*
 * Computes SHA-256 digests with OpenSSL's one-shot EVP_Digest, and writes bytes as lowercase
 * hexadecimal with two digits per byte.
 */
#include "util/sha256.h"

#include <openssl/evp.h>

namespace galvorue {

std::array<uint8_t, 32> sha256(std::string_view bytes) {
  std::array<uint8_t, 32> digest{};
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_sha256(), nullptr);
  return digest;
}

std::string to_hex_lower(const uint8_t* data, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // The high nibble comes first, so byte 0x3a becomes "3a".
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0f]);
  }
  return out;
}

}  // namespace galvorue
