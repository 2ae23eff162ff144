// Command bodies for the microphone gain, the input device and the two audio preferences.
#pragma once

#include <optional>
#include <string>

#include "app/app_state.h"
#include "services/audio_host/audio_host.h"
#include "util/json.h"
#include "util/result.h"

namespace galvorue {

// Never fails: gives 1.0 when the gain cannot be read.
float get_audio_gain(const AppState& state);
// Clamps to 0.5..10 and returns the value actually stored.
Result<float> set_audio_gain(AppState& state, float gain);
// Returns the resolved name, or "No device" for an absent or unknown id.
Result<std::string> set_audio_device(AppState& state, AudioHost& host,
                                     const std::optional<std::string>& device_id);
Json get_audio_devices(AudioHost& host);
// Gives "Unknown" when the cell cannot be read.
std::string get_current_device(const AppState& state);
Result<bool> get_record_system_audio(const AppState& state);
Result<bool> set_record_system_audio(AppState& state, bool value);
Result<bool> get_avoid_bluetooth_input(const AppState& state);
Result<bool> set_avoid_bluetooth_input(AppState& state, bool value);
Json get_macos_audio_recording_capabilities();

}  // namespace galvorue
