/*
 * Wraps OpenSSL to provide HKDF-SHA-256, through the EVP_KDF parameter interface, and
 * HMAC-SHA-256, through the one-shot HMAC call. Each failure becomes an error that carries
 * OpenSSL's reason.
 */
#include "services/output/age/hkdf.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>

#include <memory>
#include <vector>

#include "services/output/age/openssl_error.h"

namespace galvorue::age {
namespace {

struct KdfFree {
  void operator()(EVP_KDF* k) const { EVP_KDF_free(k); }
};
struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
};

}  // namespace

Status hkdf_sha256(std::span<const uint8_t> ikm, std::span<const uint8_t> salt, std::string_view info,
                   std::span<uint8_t> out) {
  // The KDF and its context are fetched on each call and freed by the deleters on every return
  // path.
  std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  if (!kdf) return Err(openssl_error("HKDF unavailable"));
  std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) return Err(openssl_error("HKDF context"));

  // The array is writable because the param constructor takes a non-const pointer. A size of 0
  // lets OpenSSL take the string's own length.
  char digest[] = "SHA256";
  std::vector<OSSL_PARAM> params;
  params.push_back(OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0));
  params.push_back(
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t*>(ikm.data()), ikm.size()));
  // Left out when empty: RFC 5869 then uses HashLen zeros, and OpenSSL does the same.
  if (!salt.empty())
    params.push_back(OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<uint8_t*>(salt.data()),
                                                       salt.size()));
  // The info is passed as the string_view's bytes, with no terminator.
  params.push_back(
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()));
  params.push_back(OSSL_PARAM_construct_end());

  // The derived length is out.size(), so the caller chooses it, for example 32 for a Key32.
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params.data()) != 1)
    return Err(openssl_error("HKDF derive"));
  return Ok();
}

Result<std::array<uint8_t, 32>> hmac_sha256(std::span<const uint8_t> key, std::span<const uint8_t> message) {
  std::array<uint8_t, 32> mac{};
  unsigned int len = 0;
  // The length is checked against 32 so that a short digest cannot return an array with unfilled
  // bytes.
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), mac.data(),
           &len) == nullptr ||
      len != mac.size())
    return Err(openssl_error("HMAC-SHA-256"));
  return mac;
}

}  // namespace galvorue::age
