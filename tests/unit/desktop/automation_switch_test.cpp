// The automation switch: honoured only where the build carries it, refused elsewhere.
#include "desktop/automation_switch.h"

#include <gtest/gtest.h>

namespace galvorue {
namespace {

// expected is either the flag value or the refusal error; Result compares both kinds.
struct Case {
  const char* name;
  std::vector<std::string> arguments;
  bool compiled_in;
  Result<bool> expected;
};

// The first argument is the program name and is never read as a switch. After it, only an exact
// "--automation" counts, in any position. A build without automation refuses the switch with an
// error instead of ignoring it.
TEST(AutomationSwitch, IsHonouredOnlyByBuildsThatCarryIt) {
  const std::string refusal = "Refusing --automation: this build does not include automation";
  const std::vector<Case> cases = {
      {"test build, asked", {"galvorue", "--automation"}, true, true},
      {"test build, not asked", {"galvorue"}, true, false},
      {"release build, asked", {"galvorue", "--automation"}, false, Err(refusal)},
      {"release build, asked after a deep link",
       {"galvorue", "galvorue://uploads", "--automation"},
       false,
       Err(refusal)},
      {"release build, not asked", {"galvorue", "galvorue://uploads"}, false, false},
      {"a look-alike is not the switch", {"galvorue", "--automation=1", "--Automation"}, false, false},
      {"the program's own name is not a switch", {"--automation"}, false, false},
  };
  // Only the argument list and the compiled-in flag are inputs, so each row is independent.
  for (const auto& c : cases)
    EXPECT_EQ(automation_requested(c.arguments, c.compiled_in), c.expected) << c.name;
}

}  // namespace
}  // namespace galvorue
