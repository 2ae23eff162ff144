// desktop_prefs.json: the two audio preferences, each true unless the file says otherwise.
#pragma once

#include <filesystem>
#include <string>

#include "util/result.h"

namespace galvorue {

struct AppState;

struct DesktopPrefsFile {
  bool record_system_audio = true;
  bool avoid_bluetooth_input = true;
};

// Any fault in the text (not JSON, a non-boolean member, a duplicate, trailing text)
// gives both flags true; reading never repairs the file.
DesktopPrefsFile parse_desktop_prefs(std::string_view text);
DesktopPrefsFile read_desktop_prefs(const std::filesystem::path& path);
std::string serialize_desktop_prefs(const DesktopPrefsFile& prefs);
std::filesystem::path desktop_prefs_path(const AppState& state);

// Writes both flags (a poisoned flag reads as true); errors are the bare system text.
Status save_desktop_prefs(const AppState& state);

}  // namespace galvorue
