/*
 * Encodes bytes as unpadded standard base64 using OpenSSL.
 */
#include "services/output/age/base64.h"

#include <openssl/evp.h>

namespace galvorue::age {

std::string base64_unpadded(std::span<const uint8_t> bytes) {
  // EVP_EncodeBlock writes 4 characters per started 3-byte group plus a NUL, hence the extra byte.
  // For example, 32 bytes give 44 characters, which become 43 once the '=' is stripped.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                            static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(len));
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

}  // namespace galvorue::age
