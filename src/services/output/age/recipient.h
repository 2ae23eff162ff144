// The age X25519 recipient: its Bech32 text form and the stanza that wraps a file key to it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/output/age/secret.h"
#include "services/output/age/x25519.h"
#include "util/result.h"

namespace galvorue::age {

// "age1..." to the 32-byte public key. Fails with "invalid Bech32 encoding", "incorrect HRP"
// or "incorrect pubkey length".
Result<PublicKey> parse_x25519_recipient(std::string_view text);

struct Stanza {
  std::string type;
  std::vector<std::string> args;
  std::vector<uint8_t> body;
};

// Wraps the file key to the recipient with a fresh ephemeral key.
Result<Stanza> x25519_stanza(const PublicKey& recipient, const FileKey& file_key);

// The same with a given ephemeral scalar, so that the result can be checked against known values.
Result<Stanza> x25519_stanza(const PublicKey& recipient, const FileKey& file_key,
                             std::span<const uint8_t, 32> ephemeral_scalar);

}  // namespace galvorue::age
