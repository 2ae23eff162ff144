// Input devices as the rest of the program sees them: by name, with the default marked
// and Bluetooth-looking names flagged, and the choice of the device a recording uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/audio_host/audio_host.h"
#include "util/json.h"

namespace galvorue {

struct AppState;

struct AudioDevice {
  std::string id;  // the name; devices have no other identity
  std::string name;
  bool is_default = false;
  bool is_likely_bluetooth = false;
};

Json to_json(const AudioDevice& device);

// The first input whose name equals `name` byte for byte, else the host's default input.
std::optional<InputDevice> find_input_device(const InputDeviceSnapshot& snapshot,
                                             const std::optional<std::string>& name);
// The same on a fresh look at the host.
std::optional<InputDevice> find_input_device(AudioHost& host, const std::optional<std::string>& name);

// Every input whose name can be read, in the host's order; empty when listing fails.
std::vector<AudioDevice> list_input_devices(const InputDeviceSnapshot& snapshot);

bool is_likely_bluetooth(std::string_view name);

// The device a new recording uses: the selection, or a built-in microphone in place of a
// Bluetooth-looking input while avoiding those is on. None means the host's default.
std::optional<std::string> choose_input_device(const AppState& state, const InputDeviceSnapshot& snapshot);

// The device's name, or "Unknown" when it cannot be read.
std::string device_name_or_unknown(const InputDevice& device);

// The default input's name ("Unknown" when unreadable), none without a default input.
std::optional<std::string> default_input_device_name(AudioHost& host);

// For start-up: none without a default input, else its name or the error reading it.
std::optional<Result<std::string>> default_input_device_name_or_error(AudioHost& host);

// Start-up: the current device becomes the default input's name; without one it keeps
// "No device", and a poisoned cell is left alone.
void store_default_input_device(AppState& state, AudioHost& host);

}  // namespace galvorue
