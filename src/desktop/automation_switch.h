// The `--automation` switch: lets a WebDriver session drive window main. It hands the
// page, and with it the signed-in token, to whoever holds the inspector port, so only
// test builds carry it; every other build refuses it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace galvorue {

inline constexpr std::string_view kAutomationSwitch = "--automation";

// Whether this executable was built with automation (the GALVORUE_AUTOMATION option).
bool automation_compiled_in();

// True when the arguments ask for automation and the build allows it; an error when
// they ask for it and the build does not.
Result<bool> automation_requested(const std::vector<std::string>& arguments, bool compiled_in);

}  // namespace galvorue
