// Window main in this process, driven through the real page bridge.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "foundation/dispatcher.h"
#include "shell/gtk_shell.h"
#include "support/fakes.h"
#include "util/json.h"

namespace galvorue::testing {

// Runs the main loop until done() holds; false on timeout.
bool spin_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));
void spin_for(std::chrono::milliseconds duration);

struct HarnessOptions {
  // Variables the state is built from, on top of a web address that leads nowhere.
  std::vector<std::pair<std::string, std::string>> env;
  // Runs once every real command is registered; may replace some of them (a later
  // registration under the same name wins).
  std::function<void(Dispatcher&)> adjust_commands;
};

class ShellHarness : public ::testing::Test {
 protected:
  explicit ShellHarness(HarnessOptions harness = {});
  ~ShellHarness() override;

  // Runs an async function body in the page and returns {"ok":…,"value"|"error":…}.
  Json page(const std::string& body);
  // Runs a page call and returns its value; fails the test on a rejection.
  Json page_value(const std::string& body);
  std::pair<int, int> window_size() const;

  CapturingConsole console;
  TempDir dir;
  std::shared_ptr<GtkShell> shell = std::make_shared<GtkShell>();
  std::shared_ptr<AppState> state;
  std::unique_ptr<Dispatcher> dispatcher;
  std::optional<AppConfig> config;
  std::unique_ptr<BridgeRouter> router;
};

}  // namespace galvorue::testing
