#include "startup/command_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/bridge/framework_commands.h"

namespace galvorue {
namespace {

// The command table is the one index of what the page can call: the shell's own commands
// are answered elsewhere, so their list there must be exactly what the bridge answers.
TEST(CommandTable, ListsExactlyTheShellCommandsTheBridgeAnswers) {
  std::vector<std::string> listed(kFrameworkCommands.begin(), kFrameworkCommands.end());
  std::vector<std::string> answered = framework_command_names();
  std::ranges::sort(listed);
  std::ranges::sort(answered);
  EXPECT_EQ(listed, answered);
}

}  // namespace
}  // namespace galvorue
