// Bech32 decoding against BIP-173's test strings, and the recipient errors built on it.
#include "services/output/age/bech32.h"

#include <gtest/gtest.h>

#include "services/output/age/recipient.h"
#include "support/hex.h"

namespace galvorue::age {
namespace {

TEST(Bech32, AcceptsBip173ValidStrings) {
  const char* valid[] = {
      "A12UEL5L",
      "a12uel5l",
      "an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1tt5tgs",
      "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw",
      "11qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqc8247j",
      "split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w",
      "?1ezyfcl",
  };
  for (const char* text : valid) EXPECT_TRUE(bech32_decode(text).has_value()) << text;
}

TEST(Bech32, DecodesHrpAndDataInLowerCase) {
  auto upper = bech32_decode("ABCDEF1QPZRY9X8GF2TVDW0S3JN54KHCE6MUA7LMQQQXW");
  ASSERT_TRUE(upper.has_value());
  EXPECT_EQ(upper->hrp, "abcdef");
  ASSERT_EQ(upper->groups.size(), 32u);
  for (uint8_t i = 0; i < 32; ++i) EXPECT_EQ(upper->groups[i], i);  // the data spells the charset in order
}

TEST(Bech32, RefusesBip173InvalidStringsAndMixedCase) {
  const std::string invalid[] = {
      std::string("\x20") + "1nwldj5",   // HRP character out of range
      std::string("\x7f") + "1axkwrx",   // HRP character out of range
      std::string("\x80") + "1eym55h",   // HRP character out of range
      "pzry9x0s0muk",                    // no separator
      "1pzry9x0s0muk",                   // empty HRP
      "x1b4n0q5v",                       // invalid data character
      "li1dgmt3",                        // checksum too short
      std::string("de1lg7wt") + "\xff",  // invalid character in checksum
      "A1G7SGD8",                        // checksum computed with an upper-case HRP
      "10a06t8",                         // empty HRP
      "1qzzfhee",                        // empty HRP
      "A12uEL5L",                        // mixed case
      "a12UEL5L",                        // mixed case
      "a12uel5m",                        // wrong checksum
  };
  for (const std::string& text : invalid) {
    auto decoded = bech32_decode(text);
    ASSERT_FALSE(decoded.has_value()) << text;
    EXPECT_EQ(decoded.error(), "invalid Bech32 encoding");
  }
}

TEST(Bech32, HasNoLengthLimit) {
  // BIP-173 refuses this string for its length alone; age's rules set no limit.
  EXPECT_TRUE(
      bech32_decode(
          "an84characterslonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1569pvx")
          .has_value());
}

TEST(Bech32, RegroupsFiveBitValuesIntoBytesWithZeroPadding) {
  EXPECT_EQ(*bech32_bytes({0b11111, 0b11100}), std::vector<uint8_t>{0xff});  // 2 zero bits left over
  EXPECT_FALSE(bech32_bytes({0b11111, 0b11101}).has_value());                // left-over bits not zero
  EXPECT_FALSE(bech32_bytes({0b11111, 0b11100, 0b00000}).has_value());       // 7 bits left over
  EXPECT_EQ(*bech32_bytes({}), std::vector<uint8_t>{});
}

// The key bytes 01 02 ... 20 (hex) as an age recipient, encoded by an independent Bech32 encoder.
constexpr const char* kCountingKey = "age1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5z5tpwxqergd3c8g7rusqmwn7f2";
// A recipient made by age-keygen.
constexpr const char* kKeygenRecipient = "age1j426zwy736wd5hw9grjgaj5vzke733ldackye4frjmp6nheclarsljl6wh";

TEST(X25519Recipient, ParsesAnAgeKeyInEitherCase) {
  PublicKey counting{};
  for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(parse_x25519_recipient(kCountingKey), counting);

  auto lower = parse_x25519_recipient(kKeygenRecipient);
  ASSERT_TRUE(lower.has_value()) << lower.error();
  std::string upper(kKeygenRecipient);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(parse_x25519_recipient(upper), *lower);
}

TEST(X25519Recipient, ReportsWhyAKeyIsRefused) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"age1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5z5tpwxqergd3c8g7rusqmwn7f3",
       "invalid Bech32 encoding"},  // checksum
      {"age1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5z5tpwxqergd3c8g7rusqmwn7F2",
       "invalid Bech32 encoding"},  // mixed case
      {"age1", "invalid Bech32 encoding"},
      {"", "invalid Bech32 encoding"},
      {" age1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5z5tpwxqergd3c8g7rusqmwn7f2",
       "invalid Bech32 encoding"},  // untrimmed
      {"agx1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5z5tpwxqergd3c8g7rusq37xvsa", "incorrect HRP"},
      {"AGE-SECRET-KEY-1QYPQXPQ9QCRSSZG2PVXQ6RS0ZQG3YYC5Z5TPWXQERGD3C8G7RUSQGPQYEE", "incorrect HRP"},
      {"age1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5z5tpwxqergd3c8g7ru28p0lr",
       "incorrect pubkey length"},  // 31 bytes
      {"age1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5z5tpwxqergd3c8g7ruszzxrc4t3",
       "incorrect pubkey length"},  // 33 bytes
  };
  for (const Case& c : cases) {
    auto parsed = parse_x25519_recipient(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error(), c.reason) << c.text;
  }
}

}  // namespace
}  // namespace galvorue::age
