#include "util/text.h"

#include <gtest/gtest.h>

namespace galvorue {
namespace {

TEST(UnicodeTrim, RemovesWhiteSpaceOfEveryKindAtBothEndsOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {" a b ", "a b"},
      {"\t\n\r\v\fx\t", "x"},
      {"\xC2\xA0x\xC2\x85", "x"},          // NBSP, NEL
      {"\xE3\x80\x80x\xE2\x80\xA8", "x"},  // ideographic space, line separator
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero-width space is not White_Space
      {"\xE1\x9A\x80x\xE2\x81\x9F", "x"},  // ogham space mark, medium math space
      {"a\xC2\xA0", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode_trim(c.in), c.out) << c.in;
  EXPECT_TRUE(is_blank("\xE2\x80\x80 \t"));
}

TEST(UnicodeLower, FullMappingIndependentOfLocale) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"ABC", "abc"},
      {"INTA\xE2\x84\xAA"
       "E_NOTE",
       "intake_note"},            // KELVIN SIGN lowercases to ASCII k
      {"I", "i"},                 // never the Turkish dotless i
      {"\xC4\xB0", "i\xCC\x87"},  // capital I with dot: full mapping to i + combining dot
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // final sigma
      {"\xC3\x84", "\xC3\xA4"},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode_lower(c.in), c.out) << c.in;
}

TEST(Utf8, ValidationAndLossyConversionByMaximalSubparts) {
  EXPECT_TRUE(is_valid_utf8("plain \xE2\x82\xAC \xF0\x9F\x8E\xA4"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));          // truncated
  const std::string r = "\xEF\xBF\xBD";
  EXPECT_EQ(lossy_utf8("a\xE2\x82"
                       "b"),
            "a" + r + "b");  // one replacement for the truncated sequence
  EXPECT_EQ(lossy_utf8("\xC0\xAF"), r + r);
  EXPECT_EQ(lossy_utf8("\xF0\x9F\x8E"), r);
  EXPECT_EQ(lossy_utf8("ok"), "ok");
}

TEST(Utf8, CutsByScalarValues) {
  EXPECT_EQ(truncate_chars("a\xC3\xA9\xF0\x9F\x8E\xA4z", 3), "a\xC3\xA9\xF0\x9F\x8E\xA4");
  EXPECT_EQ(truncate_chars("abc", 10), "abc");
}

TEST(DebugForm, QuotesAndEscapesLikeADebugPrint) {
  EXPECT_EQ(debug_optional(std::nullopt), "None");
  EXPECT_EQ(debug_optional(std::string("Mic \"A\"\\\n")), "Some(\"Mic \\\"A\\\"\\\\\\n\")");
  EXPECT_EQ(debug_quoted(std::string("a\x01") + "\xC3\xA9"), "\"a\\u{1}\xC3\xA9\"");
}

}  // namespace
}  // namespace galvorue
