/*
 * Wraps OpenSSL's raw X25519 keys to compute the public share of a 32-byte secret scalar, or the
 * shared secret of a scalar and a peer point. Both paths build an EVP_PKEY from the scalar through
 * private_key. The shared secret also builds the peer key and runs a derive context over the pair.
 * Every OpenSSL object sits in a unique_ptr with a freeing deleter, so each early error return
 * releases what was built so far.
 */
#include "services/output/age/x25519.h"

#include <openssl/evp.h>

#include <memory>

#include "services/output/age/openssl_error.h"

namespace galvorue::age {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

Result<Pkey> private_key(std::span<const uint8_t, 32> scalar) {
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, scalar.data(), scalar.size()));
  if (!key) return Err(openssl_error("X25519 private key"));
  return key;
}

}  // namespace

Result<PublicKey> x25519_public(std::span<const uint8_t, 32> scalar) {
  auto key = private_key(scalar);
  if (!key) return std::unexpected(key.error());
  PublicKey out{};
  size_t len = out.size();
  // len goes in as the buffer size and comes back as the written size; a length other than 32 on
  // return counts as a failure too.
  if (EVP_PKEY_get_raw_public_key(key->get(), out.data(), &len) != 1 || len != out.size())
    return Err(openssl_error("X25519 public key"));
  return out;
}

Result<Key32> x25519_shared(std::span<const uint8_t, 32> scalar, std::span<const uint8_t, 32> point) {
  auto key = private_key(scalar);
  if (!key) return std::unexpected(key.error());
  Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, point.data(), point.size()));
  if (!peer) return Err(openssl_error("X25519 peer key"));
  PkeyCtx ctx(EVP_PKEY_CTX_new(key->get(), nullptr));
  // Held as a Key32, so the derived bytes are wiped when it is destroyed, on the error return as
  // well as after the caller is done.
  Key32 shared;
  size_t len = shared.size();
  // OpenSSL refuses an all-zero result, which is what a low-order point gives.
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), shared.data(), &len) != 1 || len != shared.size())
    return Err(openssl_error("X25519 key agreement"));
  return shared;
}

}  // namespace galvorue::age
