// The age header's layout, its MAC, and the X25519 stanza seen from the recipient's side.
#include <gtest/gtest.h>

#include <sstream>

#include "services/output/age/base64.h"
#include "services/output/age/chacha20_poly1305.h"
#include "services/output/age/header.h"
#include "services/output/age/hkdf.h"
#include "services/output/age/recipient.h"
#include "support/hex.h"

namespace galvorue::age {
namespace {

// `getline` drops the final newline without producing an empty element, but it keeps empty lines
// in the middle, which the body-wrapping cases rely on.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Fixed byte patterns make every derived key and stanza deterministic, apart from where a test
// omits the ephemeral key.
struct Fixture {
  Key32 recipient_secret;
  PublicKey recipient{};
  Key32 ephemeral;
  FileKey file_key;
  Fixture() {
    for (size_t i = 0; i < 32; ++i) {
      recipient_secret.data()[i] = static_cast<uint8_t>(0x40 + i);
      ephemeral.data()[i] = static_cast<uint8_t>(0x80 + i);
    }
    for (size_t i = 0; i < file_key.size(); ++i) file_key.data()[i] = static_cast<uint8_t>(i);
    recipient = *x25519_public(recipient_secret.span());
  }
};

// 168 bytes = 22 for the version line + 54 for the stanza line (10 + 43 + newline) + 44 for the
// 43-character body + 48 for "--- " plus a 43-character MAC and a newline.
TEST(AgeHeader, HasOneX25519StanzaAndAMacOverEverythingUpToTheDashes) {
  Fixture f;
  auto stanza = x25519_stanza(f.recipient, f.file_key, f.ephemeral.span());
  ASSERT_TRUE(stanza.has_value()) << stanza.error();
  auto header = encode_header({*stanza}, f.file_key);
  ASSERT_TRUE(header.has_value()) << header.error();

  EXPECT_EQ(header->size(), 168u);
  auto lines = lines_of(*header);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "age-encryption.org/v1");
  EXPECT_EQ(lines[1], "-> X25519 " + base64_unpadded(*x25519_public(f.ephemeral.span())));
  EXPECT_EQ(lines[2].size(), 43u);
  ASSERT_TRUE(lines[3].starts_with("--- "));

  Key32 mac_key;
  ASSERT_TRUE(hkdf_sha256(f.file_key.span(), {}, "header", mac_key.span()));
  // The MAC covers everything through the three dashes, excluding the space and the MAC itself.
  std::string covered = header->substr(0, header->rfind("---") + 3);
  auto mac = hmac_sha256(mac_key.span(), testing::bytes_of(covered));
  EXPECT_EQ(lines[3], "--- " + base64_unpadded(*mac));
}

// The wrap is rebuilt from the recipient's side: the secret combined with the ephemeral public
// key, HKDF salted with the ephemeral share followed by the recipient key, then a zero-nonce seal
// into 32 bytes of key plus tag.
TEST(AgeHeader, StanzaBodyIsTheFileKeyWrappedForTheRecipient) {
  Fixture f;
  auto stanza = x25519_stanza(f.recipient, f.file_key, f.ephemeral.span());
  ASSERT_TRUE(stanza.has_value());
  // What the recipient computes from its secret and the ephemeral share.
  auto share = *x25519_public(f.ephemeral.span());
  auto shared = x25519_shared(f.recipient_secret.span(), share);
  ASSERT_TRUE(shared.has_value());
  std::vector<uint8_t> salt(share.begin(), share.end());
  salt.insert(salt.end(), f.recipient.begin(), f.recipient.end());
  Key32 wrap_key;
  ASSERT_TRUE(hkdf_sha256(shared->span(), salt, "age-encryption.org/v1/X25519", wrap_key.span()));
  std::vector<uint8_t> expected(32);
  const std::array<uint8_t, 12> zero_nonce{};
  ASSERT_TRUE(chacha20_poly1305_seal(wrap_key.span(), zero_nonce, {}, f.file_key.span(), expected));
  EXPECT_EQ(stanza->body, expected);
}

// Without an ephemeral key argument, each call draws its own, so both the share in `args` and the
// wrapped body differ.
TEST(AgeHeader, FreshEphemeralKeyForEveryStanza) {
  Fixture f;
  auto a = x25519_stanza(f.recipient, f.file_key);
  auto b = x25519_stanza(f.recipient, f.file_key);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->args, b->args);
  EXPECT_NE(a->body, b->body);
}

// 32 bytes encode to 43 characters; 48 bytes fill exactly 64, so an empty line ends the body; 50
// bytes give 64 + 3; an empty body is one empty line. The 3 extra lines are the version, the
// stanza header and "---".
TEST(AgeHeader, BodyLinesWrapAtSixtyFourColumnsWithAShortLastLine) {
  struct Case {
    size_t body_size;
    std::vector<size_t> line_lengths;
  };
  const Case cases[] = {{32, {43}}, {48, {64, 0}}, {50, {64, 3}}, {0, {0}}};
  for (const Case& c : cases) {
    Stanza stanza{"test", {"a"}, std::vector<uint8_t>(c.body_size, 7)};
    auto lines = lines_of(header_without_mac({stanza}));
    ASSERT_EQ(lines.size(), 3 + c.line_lengths.size()) << c.body_size;
    EXPECT_EQ(lines[1], "-> test a");
    for (size_t i = 0; i < c.line_lengths.size(); ++i) EXPECT_EQ(lines[2 + i].size(), c.line_lengths[i]);
    EXPECT_EQ(lines.back(), "---");
  }
}

}  // namespace
}  // namespace galvorue::age
