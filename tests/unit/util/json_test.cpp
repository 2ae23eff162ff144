/*
 * Exercises the strict JSON parser and the helpers built on it. parse_strict accepts one value
 * with surrounding whitespace and refuses trailing text, byte-order marks, bad UTF-8, trailing
 * commas, nesting past kMaxJsonDepth and numbers beyond a double, each with a readable error.
 * DuplicateKeys decides whether a repeated key is kept as a mark or overwritten, and RecordReader
 * reads typed fields and fails on a duplicate of a field it is asked for. The writers keep
 * insertion order and print floats in their shortest form.
 */
#include "util/json.h"

#include <gtest/gtest.h>

namespace galvorue {
namespace {

// Whitespace around a single value is allowed; anything else after it is not.
TEST(ParseStrict, RefusesWhatTheRecordRulesRefuse) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"{\"a\":1}", true},
      {" {\"a\":1} \n\t\r", true},
      {"{\"a\":1} x", false},
      {"{\"a\":1}{}", false},
      {"\xEF\xBB\xBF{\"a\":1}", false},  // byte-order mark
      {"", false},
      {"{\"a\":\"\xC3\x28\"}", false},  // invalid UTF-8 in a string
      {"{\"a\":1,}", false},
      {"[1,2]", true},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_strict(c.text).has_value(), c.ok) << c.text;
}

// Wraps inner in depth openers and then depth closers; for objects each opener is {"k":, so depth
// 2 with inner 1 gives {"k":{"k":1}}, and a space as the closer leaves the objects unclosed.
std::string nested(size_t depth, char open, char close, std::string_view inner) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += open == '{' ? "{\"k\":" : "[";
  text += inner;
  for (size_t i = 0; i < depth; ++i) text += close;
  return text;
}

// Values nested past the limit, or numbers beyond a double, come back as errors: a copy or
// a write of a value nested tens of thousands deep would run out of stack.
TEST(ParseStrict, RefusesDeepNestingAndHugeNumbersAsErrors) {
  struct Case {
    std::string label;
    std::string text;
    bool ok;
  } cases[] = {
      {"arrays at the limit", nested(kMaxJsonDepth, '[', ']', "1"), true},
      {"objects at the limit", nested(kMaxJsonDepth, '{', '}', "1"), true},
      {"arrays one past", nested(kMaxJsonDepth + 1, '[', ']', "1"), false},
      {"objects one past", nested(kMaxJsonDepth + 1, '{', '}', "1"), false},
      {"arrays 100000 deep", nested(100000, '[', ']', ""), false},
      {"objects 100000 deep, unclosed", nested(100000, '{', ' ', "1"), false},
      {"number beyond a double", R"({"id":1e400})", false},
      {"negative beyond a double", "[-1e400]", false},
      {"huge integer becomes a double", "[123456789012345678901234567890]", true},
  };
  for (const auto& c : cases) {
    // Both duplicate-key modes must give the same answer on depth and number limits.
    for (auto mode : {DuplicateKeys::kMark, DuplicateKeys::kLastWins}) {
      auto parsed = parse_strict(c.text, mode);
      EXPECT_EQ(parsed.has_value(), c.ok) << c.label;
      if (parsed) EXPECT_FALSE(parsed->dump().empty());  // a value that was read can be written
    }
  }
  auto deep = parse_strict(nested(kMaxJsonDepth + 1, '[', ']', "1"));
  // The message names the limit as 64 levels.
  EXPECT_EQ(deep.error(), "nesting deeper than 64 levels");
  EXPECT_EQ(parse_strict("[1e400]").error(), "number overflow parsing '1e400'");
}

// kLastWins keeps a single a holding the later value; the default mode keeps both entries, so the
// size is 2.
TEST(ParseStrict, RepeatedKeysMarkedOrLastWins) {
  auto last = parse_strict(R"({"a":1,"a":2})", DuplicateKeys::kLastWins);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->dump(), R"({"a":2})");
  auto marked = parse_strict(R"({"a":1,"a":2})");
  ASSERT_TRUE(marked);
  EXPECT_EQ(marked->size(), 2u);
}

TEST(ParseStrict, ErrorsNameLineAndColumn) {
  auto r = parse_strict("{\n  \"token\": \"x\",\n}");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("line 3"), std::string::npos) << r.error();
  EXPECT_EQ(r.error().find("[json.exception"), std::string::npos);
}

// A repeated key fails only when it is the field being read; a repeated x is ignored.
TEST(RecordReader, DuplicatesOfKnownKeysFailUnknownOnesAreSkipped) {
  auto dup_known = parse_strict(R"({"token":"a","token":"b"})");
  ASSERT_TRUE(dup_known);
  EXPECT_EQ(RecordReader(*dup_known, "struct X").req_string("token").error(), "duplicate field `token`");

  auto dup_unknown = parse_strict(R"({"token":"a","x":1,"x":2})");
  ASSERT_TRUE(dup_unknown);
  EXPECT_EQ(RecordReader(*dup_unknown, "struct X").req_string("token").value(), "a");
}

// The opt_ readers give nullopt for null or absent fields and an error for a wrong type; opt_u32
// refuses negative, fractional and too-large values, 4294967296 being 2^32, one past the u32
// maximum.
TEST(RecordReader, TypesPresenceAndNull) {
  auto j = parse_strict(R"({"s":"v","n":null,"i":5,"f":2.5,"b":true,"neg":-1,"big":4294967296})");
  ASSERT_TRUE(j);
  RecordReader r(*j, "struct X");
  EXPECT_EQ(r.req_string("s").value(), "v");
  EXPECT_EQ(r.opt_string("n").value(), std::nullopt);
  EXPECT_EQ(r.opt_string("absent").value(), std::nullopt);
  EXPECT_EQ(r.req_string("absent").error(), "missing field `absent`");
  EXPECT_EQ(r.opt_string("i").error(), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(r.opt_number("i").value(), 5.0);
  EXPECT_EQ(r.opt_bool("b").value(), true);
  EXPECT_FALSE(r.opt_bool("s"));
  EXPECT_EQ(r.opt_u32("i").value(), 5u);
  EXPECT_FALSE(r.opt_u32("neg"));
  EXPECT_FALSE(r.opt_u32("big"));
  EXPECT_FALSE(r.opt_u32("f"));

  // Input that is not an object names its kind together with the record name given to the reader.
  auto arr = parse_strict("[\"a\"]");
  EXPECT_EQ(RecordReader(*arr, "struct SessionData").req_string("token").error(),
            "invalid type: a sequence, expected struct SessionData");
}

// token is written before email although it sorts after it, so output order follows insertion.
TEST(Writers, PrettyAndCompactKeepKeyOrder) {
  Json j;
  j["token"] = "t\u00e9\"";
  j["email"] = nullptr;
  EXPECT_EQ(to_pretty(j), "{\n  \"token\": \"t\u00e9\\\"\",\n  \"email\": null\n}");
  EXPECT_EQ(to_compact(j), "{\"token\":\"t\u00e9\\\"\",\"email\":null}");
}

// json_f32 prints the shortest text that reads back as the same float and keeps .0 on whole
// numbers; 2/3 gives seven significant digits.
TEST(Writers, FloatsInTheirShortestForm) {
  struct Case {
    float in;
    const char* out;
  } cases[] = {{3.3f, "3.3"},   {1.0f, "1.0"}, {0.5f, "0.5"},
               {10.0f, "10.0"}, {0.1f, "0.1"}, {2.0f / 3.0f, "0.6666667"}};
  for (const auto& c : cases) EXPECT_EQ(to_compact(json_f32(c.in)), c.out);
}

}  // namespace
}  // namespace galvorue
