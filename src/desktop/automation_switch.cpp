/*
 * Decides whether this run may be driven by WebDriver, and strips the inspector variables from the
 * environment when it is not.
 */
#include "desktop/automation_switch.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace galvorue {

bool automation_compiled_in() {
#ifdef GALVORUE_AUTOMATION
  return true;
#else
  return false;
#endif
}

void drop_inspector_variables(bool automation_requested) {
  if (automation_requested) return;
  // Each name in kInspectorVariables is removed whether or not it was set.
  for (auto name : kInspectorVariables) ::unsetenv(std::string(name).c_str());
}

Result<bool> automation_requested(const std::vector<std::string>& arguments, bool compiled_in) {
  // The program's own name is never a switch.
  const bool asked = arguments.size() > 1 &&
                     std::find(arguments.begin() + 1, arguments.end(), kAutomationSwitch) != arguments.end();
  if (asked && !compiled_in)
    return Err("Refusing " + std::string(kAutomationSwitch) + ": this build does not include automation");
  return asked;
}

}  // namespace galvorue
