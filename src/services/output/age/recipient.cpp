/*
 * Parses an age X25519 recipient string into a public key and builds the stanza that wraps a file
 * key for it. An ephemeral scalar's public share becomes the stanza's argument. Its Diffie-Hellman
 * secret with the recipient, salted by the share and the recipient key, yields the key that seals
 * the file key into the body.
 */
#include "services/output/age/recipient.h"

#include <openssl/rand.h>

#include <algorithm>

#include "services/output/age/base64.h"
#include "services/output/age/bech32.h"
#include "services/output/age/chacha20_poly1305.h"
#include "services/output/age/hkdf.h"
#include "services/output/age/openssl_error.h"

namespace galvorue::age {
namespace {

constexpr std::string_view kRecipientHrp = "age";
constexpr std::string_view kX25519Label = "age-encryption.org/v1/X25519";

}  // namespace

Result<PublicKey> parse_x25519_recipient(std::string_view text) {
  auto decoded = bech32_decode(text);
  if (!decoded) return std::unexpected(decoded.error());
  if (decoded->hrp != kRecipientHrp) return Err("incorrect HRP");
  auto bytes = bech32_bytes(decoded->groups);
  if (!bytes) return std::unexpected(bytes.error());
  PublicKey key{};
  // The Bech32 helpers have already checked the checksum and padding, so only the length is
  // checked here.
  if (bytes->size() != key.size()) return Err("incorrect pubkey length");
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

Result<Stanza> x25519_stanza(const PublicKey& recipient, const FileKey& file_key) {
  Key32 ephemeral;
  if (RAND_bytes(ephemeral.data(), static_cast<int>(ephemeral.size())) != 1)
    return Err(openssl_error("random ephemeral key"));
  // The overload that takes a scalar lets a caller fix the ephemeral key; this one draws a random
  // one for each stanza.
  return x25519_stanza(recipient, file_key, ephemeral.span());
}

Result<Stanza> x25519_stanza(const PublicKey& recipient, const FileKey& file_key,
                             std::span<const uint8_t, 32> ephemeral_scalar) {
  auto share = x25519_public(ephemeral_scalar);
  if (!share) return std::unexpected(share.error());
  auto shared = x25519_shared(ephemeral_scalar, recipient);
  if (!shared) return std::unexpected(shared.error());

  // The salt is the share followed by the recipient key, in that order.
  std::array<uint8_t, 64> salt{};
  std::copy(share->begin(), share->end(), salt.begin());
  std::copy(recipient.begin(), recipient.end(), salt.begin() + 32);
  Key32 wrap_key;
  if (auto s = hkdf_sha256(shared->span(), salt, kX25519Label, wrap_key.span()); !s)
    return std::unexpected(s.error());

  Stanza stanza{.type = "X25519", .args = {base64_unpadded(*share)}, .body = {}};
  stanza.body.resize(file_key.size() + kAeadTagSize);
  // A fixed all-zero nonce is used. The wrap key comes from the ephemeral scalar, so it changes
  // whenever that scalar does.
  const std::array<uint8_t, 12> zero_nonce{};
  if (auto s = chacha20_poly1305_seal(wrap_key.span(), zero_nonce, {}, file_key.span(), stanza.body); !s)
    return std::unexpected(s.error());
  return stanza;
}

}  // namespace galvorue::age
