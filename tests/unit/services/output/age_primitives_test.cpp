// Known-answer tests of the primitives under the age writer, from their RFCs.
#include <gtest/gtest.h>

#include <algorithm>

#include "services/output/age/base64.h"
#include "services/output/age/chacha20_poly1305.h"
#include "services/output/age/hkdf.h"
#include "services/output/age/x25519.h"
#include "support/hex.h"

namespace galvorue::age {
namespace {

using testing::bytes_of;
using testing::from_hex;
using testing::to_hex;

// Decoded bytes fill the array from the front; input shorter than 32 bytes leaves trailing zeros.
std::array<uint8_t, 32> key32(std::string_view hex) {
  std::array<uint8_t, 32> out{};
  auto bytes = from_hex(hex);
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

// Each case multiplies the scalar by the point and compares the result as lowercase hex.
TEST(X25519, MatchesRfc7748ScalarMultiplicationVectors) {
  struct Case {
    const char* scalar;
    const char* point;
    const char* result;
  };
  const Case cases[] = {
      {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
       "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
       "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
      {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
       "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
       "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
  };
  for (const Case& c : cases) {
    auto shared = x25519_shared(key32(c.scalar), key32(c.point));
    ASSERT_TRUE(shared.has_value()) << shared.error();
    EXPECT_EQ(to_hex(shared->span()), c.result);
  }
}

// Each public key comes from its own secret, and both directions of agreement must reach the same
// shared value.
TEST(X25519, MatchesRfc7748DiffieHellmanExample) {
  auto alice = key32("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  auto bob = key32("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  auto alice_pub = x25519_public(alice);
  auto bob_pub = x25519_public(bob);
  ASSERT_TRUE(alice_pub && bob_pub);
  EXPECT_EQ(to_hex(*alice_pub), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(to_hex(*bob_pub), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const char* shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
  EXPECT_EQ(to_hex(x25519_shared(alice, *bob_pub)->span()), shared);
  EXPECT_EQ(to_hex(x25519_shared(bob, *alice_pub)->span()), shared);
}

// The all-zero point yields an all-zero shared value, which is reported as an error instead of
// being returned.
TEST(X25519, RefusesALowOrderPointThatGivesAnAllZeroSecret) {
  auto scalar = key32("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  std::array<uint8_t, 32> zero_point{};
  auto shared = x25519_shared(scalar, zero_point);
  ASSERT_FALSE(shared.has_value());
  EXPECT_TRUE(shared.error().starts_with("X25519 key agreement")) << shared.error();
}

// The output buffer holds plaintext plus `kAeadTagSize`, so the expected hex is the ciphertext
// followed by the tag.
TEST(ChaCha20Poly1305, MatchesRfc8439AeadVector) {
  auto key = key32("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  std::array<uint8_t, 12> nonce{};
  auto nonce_bytes = from_hex("070000004041424344454647");
  std::copy(nonce_bytes.begin(), nonce_bytes.end(), nonce.begin());
  auto aad = from_hex("50515253c0c1c2c3c4c5c6c7");
  auto plaintext = bytes_of(
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen "
      "would be it.");
  std::vector<uint8_t> sealed(plaintext.size() + kAeadTagSize);
  ASSERT_TRUE(chacha20_poly1305_seal(key, nonce, aad, plaintext, sealed));
  EXPECT_EQ(to_hex(sealed),
            "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b"
            "1a71de0a9e"
            "060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc3ff4def08e"
            "4b7a9de576d2"
            "6586cec64b6116"
            "1ae10b594f09e26a7e902ecbd0600691");
}

// An empty plaintext seals to just a tag, which must not be all zeros; an output buffer one byte
// short of the tag size makes the seal fail.
TEST(ChaCha20Poly1305, SealsAnEmptyPlaintextToATagAndRefusesAWrongOutputSize) {
  std::array<uint8_t, 32> key{};
  std::array<uint8_t, 12> nonce{};
  std::vector<uint8_t> tag(kAeadTagSize);
  ASSERT_TRUE(chacha20_poly1305_seal(key, nonce, {}, {}, tag));
  EXPECT_NE(to_hex(tag), std::string(32, '0'));
  std::vector<uint8_t> too_small(kAeadTagSize - 1);
  EXPECT_FALSE(chacha20_poly1305_seal(key, nonce, {}, {}, too_small));
}

// A length of 42 is not a multiple of the 32-byte HMAC output, so the second block is cut short.
TEST(HkdfSha256, MatchesRfc5869Vectors) {
  struct Case {
    const char* ikm;
    const char* salt;
    const char* info;
    size_t length;
    const char* okm;
  };
  const Case cases[] = {
      // Test case 1: basic.
      {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9",
       42, "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      // Test case 3: empty salt and info, as age's header key uses.
      {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "", 42,
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const Case& c : cases) {
    // `info` is passed as a `string_view`, so the decoded bytes are reinterpreted as characters;
    // an empty hex string gives empty salt and info.
    auto info = from_hex(c.info);
    std::vector<uint8_t> okm(c.length);
    ASSERT_TRUE(hkdf_sha256(from_hex(c.ikm), from_hex(c.salt),
                            std::string_view(reinterpret_cast<const char*>(info.data()), info.size()), okm));
    EXPECT_EQ(to_hex(okm), c.okm);
  }
}

// Both keys are shorter than the HMAC block, so the key-padding path is exercised.
TEST(HmacSha256, MatchesRfc4231Vectors) {
  EXPECT_EQ(to_hex(*hmac_sha256(from_hex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"), bytes_of("Hi There"))),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(to_hex(*hmac_sha256(bytes_of("Jefe"), bytes_of("what do ya want for nothing?"))),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

// One, two and three input bytes give 2, 3 and 4 characters with no '=' padding; the last case
// reaches the '+' and '/' characters.
TEST(Base64Unpadded, UsesTheStandardAlphabetWithoutPadding) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"\xfb\xff", "+/8"}};
  for (auto [in, out] : cases) EXPECT_EQ(base64_unpadded(bytes_of(in)), out) << in;
}

}  // namespace
}  // namespace galvorue::age
