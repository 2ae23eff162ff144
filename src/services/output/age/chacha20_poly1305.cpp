/*
 * Seals one buffer with ChaCha20-Poly1305 through an OpenSSL cipher context. The output is the
 * ciphertext followed by the 16-byte tag, written into a buffer the caller has sized.
 */
#include "services/output/age/chacha20_poly1305.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

#include "services/output/age/openssl_error.h"

namespace galvorue::age {
namespace {

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

}  // namespace

Status chacha20_poly1305_seal(std::span<const uint8_t, 32> key, std::span<const uint8_t, 12> nonce,
                              std::span<const uint8_t> aad, std::span<const uint8_t> plaintext,
                              std::span<uint8_t> out) {
  // Sizes are checked first because OpenSSL takes int lengths and the tag is written straight
  // after the ciphertext in out.
  if (out.size() != plaintext.size() + kAeadTagSize || plaintext.size() > INT_MAX || aad.size() > INT_MAX)
    return Err("ChaCha20-Poly1305: wrong buffer size");
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex2(ctx.get(), EVP_chacha20_poly1305(), key.data(), nonce.data(), nullptr) != 1)
    return Err(openssl_error("ChaCha20-Poly1305 init"));
  int len = 0;
  // AAD goes in as an update with a null output buffer. Empty AAD or empty plaintext skips its
  // update call.
  if (!aad.empty() &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1)
    return Err(openssl_error("ChaCha20-Poly1305 AAD"));
  int written = 0;
  if (!plaintext.empty()) {
    if (EVP_EncryptUpdate(ctx.get(), out.data(), &len, plaintext.data(),
                          static_cast<int>(plaintext.size())) != 1)
      return Err(openssl_error("ChaCha20-Poly1305 encrypt"));
    written = len;
  }
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &len) != 1)
    return Err(openssl_error("ChaCha20-Poly1305 final"));
  written += len;
  // The stream cipher emits as many bytes as it takes in, so any other total counts as a failure
  // before the tag is fetched.
  if (static_cast<size_t>(written) != plaintext.size() ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, kAeadTagSize, out.data() + written) != 1)
    return Err(openssl_error("ChaCha20-Poly1305 tag"));
  return Ok();
}

}  // namespace galvorue::age
