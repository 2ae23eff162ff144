#include "util/error_repeats.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace galvorue {
namespace {

TEST(ErrorRepeats, TellsEveryDifferentErrorButNotTheSameOneAgainInARow) {
  ErrorRepeats repeats;
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Connection terminated", true},                        // the first error
      {"Connection terminated", false},                       // the same failure at the next fragment
      {"Connection terminated", false}, {"Bad state", true},  // a second, different error after the first
      {"Connection terminated", true},                        // the first one again, after another
  };
  for (const auto& [text, told] : cases) EXPECT_EQ(repeats.is_new(text), told) << text;
}

}  // namespace
}  // namespace galvorue
