/*
 * Implements the audio commands on the shared AppState. Gain and the two boolean preferences live
 * in lockable cells. Choosing a device also asks the AudioHost for a fresh input snapshot, so that
 * an id can be turned into a display name. Preference setters store the value and then persist all
 * desktop prefs. The gain and current-device getters fall back to fixed values through read_or
 * instead of returning an error.
 */
#include "services/recorder/audio_settings.h"

#include <algorithm>
#include <cstdio>

#include "app/desktop_prefs.h"
#include "services/recorder/audio_devices.h"
#include "util/console.h"
#include "util/text.h"

namespace galvorue {
namespace {

// The value is stored before the save and stays in memory even when the save fails. In that case
// the caller gets only the save's error.
Result<bool> store_pref_and_save(AppState& state, const Cell<bool>& flag, bool value) {
  flag.set_if_ok(value);
  if (auto saved = save_desktop_prefs(state); !saved) return std::unexpected(saved.error());
  return value;
}

}  // namespace

// 1.0 is returned when the gain cell cannot be read.
float get_audio_gain(const AppState& state) { return state.gain.read_or(1.0f); }

Result<float> set_audio_gain(AppState& state, float gain) {
  // Clamped to 0.5..10: 12 becomes 10, 0.2 becomes 0.5, and NaN also ends as 0.5. The clamped
  // value is what is stored, logged and returned.
  float g = std::min(10.0f, std::max(0.5f, gain));
  auto cell = state.gain.lock();
  // When the lock cannot be taken, the stored gain is left unchanged.
  if (!cell) return Err("Failed to acquire lock", kPoisonedLockText);
  **cell = g;
  char text[64];
  // %.1f rounds only the log text (1.234 prints as 1.2); the stored value keeps full precision.
  std::snprintf(text, sizeof text, "[GalvoRue] Audio gain set to: %.1fx", static_cast<double>(g));
  console().out(text);
  return g;
}

// The selection is stored first and the name resolved once the host answered, with no lock
// held meanwhile. A call that stored another selection in the meantime owns
// `current_device`, so the two fields never disagree.
Result<std::string> set_audio_device(AppState& state, AudioHost& host,
                                     const std::optional<std::string>& device_id) {
  console().out("[GalvoRue] Command: set_audio_device invoked with " + debug_optional(device_id));
  if (!state.selected_device_id.set_if_ok(device_id)) return Err("Failed to acquire lock", kPoisonedLockText);
  const InputDeviceSnapshot snapshot = host.input_snapshot();
  auto device = find_input_device(snapshot, device_id);
  // A missing id, or one that matches no device in the snapshot, gives "No device", which is still
  // returned as success.
  std::string name = device ? device_name_or_unknown(*device) : "No device";
  // This lock is held through the comparison and the write, so no other call can store a new id in
  // between.
  auto selection = state.selected_device_id.lock();
  if (!selection) return Err("Failed to acquire lock", kPoisonedLockText);
  if (**selection == device_id) state.current_device.set_if_ok(name);
  console().out("[GalvoRue] Selected device: " + name);
  return name;
}

Json get_audio_devices(AudioHost& host) {
  console().out("[GalvoRue] Command: get_audio_devices invoked");
  // One snapshot serves both the logged count and the returned array, so they always agree.
  std::vector<AudioDevice> devices = list_input_devices(host.input_snapshot());
  console().out("[GalvoRue] Found " + std::to_string(devices.size()) + " input devices");
  Json list = Json::array();
  for (const auto& d : devices) {
    console().out("[GalvoRue]   - " + d.name + " " + (d.is_default ? "(default)" : ""));
    list.push_back(to_json(d));
  }
  return list;
}

std::string get_current_device(const AppState& state) { return state.current_device.read_or("Unknown"); }

// Unlike the gain and device getters, a failed read is returned as an error here.
Result<bool> get_record_system_audio(const AppState& state) { return state.record_system_audio.read(); }

Result<bool> set_record_system_audio(AppState& state, bool value) {
  return store_pref_and_save(state, state.record_system_audio, value);
}

Result<bool> get_avoid_bluetooth_input(const AppState& state) { return state.avoid_bluetooth_input.read(); }

Result<bool> set_avoid_bluetooth_input(AppState& state, bool value) {
  return store_pref_and_save(state, state.avoid_bluetooth_input, value);
}

// A fixed answer that does not look at the host or the state.
Json get_macos_audio_recording_capabilities() { return Json{{"microphone", true}, {"system_audio", true}}; }

}  // namespace galvorue
