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

// Each of these makes WebKit serve a remote inspector of every page it shows.
inline constexpr std::string_view kInspectorVariables[] = {"WEBKIT_INSPECTOR_HTTP_SERVER",
                                                           "WEBKIT_INSPECTOR_SERVER"};

// Whether this executable was built with automation (the GALVORUE_AUTOMATION option).
bool automation_compiled_in();

// Takes the inspector variables out of the process environment unless this run is driven
// by WebDriver (which reaches the window through them, and which only a build carrying
// automation accepts). Call before the web context is created and before any thread starts.
void drop_inspector_variables(bool automation_requested);

// True when the arguments ask for automation and the build allows it; an error when
// they ask for it and the build does not.
Result<bool> automation_requested(const std::vector<std::string>& arguments, bool compiled_in);

}  // namespace galvorue
