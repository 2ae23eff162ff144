/*
 * Checks the TRY macro on Result and Status: it yields the value, evaluates its expression only
 * once, returns the first error early with its context and text joined by a colon and a space,
 * works across different result types, and moves the value out.
 */
#include "util/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace galvorue {
namespace {

// A source of results that counts how often it was asked.
struct Source {
  // calls counts every call, so the tests can see that TRY ran its expression once and stopped at
  // the first error.
  int calls = 0;
  Result<std::string> text(bool ok) {
    ++calls;
    // The context and text come back joined, as reading the name: no such entry.
    if (!ok) return Err("reading the name", "no such entry");
    return std::string("Alice");
  }
  Status check(bool ok) {
    ++calls;
    if (!ok) return Err("checking the name", "too long");
    return Ok();
  }
};

// Passes an error from a Result<string> on as a Result<size_t>; on success Alice gives 5.
Result<size_t> name_length(Source& source, bool ok) {
  const std::string name = TRY(source.text(ok));
  return name.size();
}

Status checked_twice(Source& source, bool first_ok, bool second_ok) {
  TRY(source.check(first_ok));
  TRY(source.check(second_ok));
  return Ok();
}

TEST(Try, YieldsTheValueAndEvaluatesItsExpressionOnce) {
  Source source;
  EXPECT_EQ(name_length(source, true), Result<size_t>(5u));
  EXPECT_EQ(source.calls, 1);
}

TEST(Try, ReturnsTheErrorWithItsTextFromAnotherResultType) {
  Source source;
  auto length = name_length(source, false);
  ASSERT_FALSE(length);
  EXPECT_EQ(length.error(), "reading the name: no such entry");
  EXPECT_EQ(source.calls, 1);
}

TEST(Try, OnAStatusGoesOnOrStopsAtTheFirstError) {
  struct Case {
    bool first_ok, second_ok;
    Status expected;
    int calls;
  };
  // A first failure stops before the second check, so calls is 1; a second failure gives the same
  // text but 2 calls.
  const Case cases[] = {
      {true, true, Ok(), 2},
      {false, true, Err("checking the name: too long"), 1},
      {true, false, Err("checking the name: too long"), 2},
  };
  for (const auto& c : cases) {
    Source source;
    EXPECT_EQ(checked_twice(source, c.first_ok, c.second_ok), c.expected) << c.first_ok << c.second_ok;
    EXPECT_EQ(source.calls, c.calls) << c.first_ok << c.second_ok;
  }
}

// The value is moved out, so a type that cannot be copied passes through.
Result<int> unwrapped(Result<std::unique_ptr<int>> boxed) {
  // std::move turns boxed into an rvalue, so the unique_ptr inside can be taken out.
  std::unique_ptr<int> value = TRY(std::move(boxed));
  return *value;
}

TEST(Try, MovesTheValueOut) { EXPECT_EQ(unwrapped(std::make_unique<int>(7)), Result<int>(7)); }

}  // namespace
}  // namespace galvorue
