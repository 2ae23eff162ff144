/*
 * Reads and writes the two audio flags in desktop_prefs.json as a JSON object. Reading falls back
 * to both flags true on any fault. Saving takes the flags from the state's cells.
 */
#include "app/desktop_prefs.h"

#include "app/app_state.h"
#include "util/json.h"
#include "util/os_error.h"
#include "util/text.h"
#include "util/whole_file.h"

namespace galvorue {

DesktopPrefsFile parse_desktop_prefs(std::string_view text) {
  auto json = parse_strict(text);
  if (!json) return {};
  RecordReader r(*json, "struct DesktopPrefsFile");
  auto system_audio = r.opt_bool("record_system_audio");
  auto avoid_bt = r.opt_bool("avoid_bluetooth_input");
  // An error reading either member discards both values, even the one that was read correctly.
  if (!system_audio || !avoid_bt) return {};
  // A member that is absent reads as none, and so as true.
  return DesktopPrefsFile{system_audio->value_or(true), avoid_bt->value_or(true)};
}

DesktopPrefsFile read_desktop_prefs(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes || !is_valid_utf8(*bytes)) return {};
  return parse_desktop_prefs(*bytes);
}

std::string serialize_desktop_prefs(const DesktopPrefsFile& prefs) {
  Json j;
  j["record_system_audio"] = prefs.record_system_audio;
  j["avoid_bluetooth_input"] = prefs.avoid_bluetooth_input;
  return to_pretty(j);
}

std::filesystem::path desktop_prefs_path(const AppState& state) {
  return state.app_data_dir / "desktop_prefs.json";
}

Status save_desktop_prefs(const AppState& state) {
  auto path = desktop_prefs_path(state);
  DesktopPrefsFile prefs{state.record_system_audio.read_or(true), state.avoid_bluetooth_input.read_or(true)};
  std::string text = serialize_desktop_prefs(prefs);
  std::error_code ec;
  // The folder is created first, so the write has somewhere to go even if the state folder was
  // removed.
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return Err(os_error_text(ec));
  return write_file_in_place(path, text);
}

}  // namespace galvorue
