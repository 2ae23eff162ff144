/*
 * Turns the audio host's input snapshot into AudioDevice records keyed by name, flags names that
 * look like Bluetooth by matching lower-cased substrings, and picks the input a recording uses.
 * choose_input_device reads the selection and the avoid flag from AppState and works out which
 * device would be used: the selection, else the default, else the first listed. Only when that
 * device looks like Bluetooth does it swap in a non-Bluetooth one, preferring a name that looks
 * built-in. The start-up helpers query the host afresh through find_input_device with no name,
 * which yields the default.
 */
#include "services/recorder/audio_devices.h"

#include <array>

#include "app/app_state.h"
#include "util/console.h"
#include "util/text.h"

namespace galvorue {
namespace {

// Matched as substrings of the lowered name, so the leading space in " hfp" and the "(" in
// "headset (" narrow those matches.
constexpr std::array<std::string_view, 16> kBluetoothFragments = {
    "airpods",    "beats",     "bluetooth",   "galaxy bud",       "buds",     "jabra",
    "hands-free", "handsfree", " hfp",        "headset (",        "sony wh-", "bose qc",
    "soundcore",  "pixel bud", "oneplus bud", "earpods bluetooth"};

constexpr std::array<std::string_view, 9> kBuiltInFragments = {
    "macbook",        "imac",  "mac mini", "mac pro", "built-in", "built in", "internal microphone",
    "studio display", "commun"};

bool contains_any(std::string_view lowered, std::span<const std::string_view> fragments) {
  for (auto f : fragments)
    if (lowered.find(f) != std::string_view::npos) return true;
  return false;
}

std::optional<std::string> readable_selection(const AppState& state) {
  auto selection = state.selected_device_id.read_or(std::nullopt);
  // A blank stored selection counts as none, which falls back to the default.
  if (selection && is_blank(*selection)) return std::nullopt;
  return selection;
}

std::string candidate_name(const std::vector<AudioDevice>& devices,
                           const std::optional<std::string>& selection) {
  // Mirrors the device that would actually be used: a selection naming no listed device falls
  // through to the default, and without a default to the first entry, so devices must not be
  // empty.
  if (selection)
    for (const auto& d : devices)
      if (d.id == *selection) return d.name;
  for (const auto& d : devices)
    if (d.is_default) return d.name;
  return devices.front().name;
}

const AudioDevice* replacement_for_bluetooth(const std::vector<AudioDevice>& devices) {
  // The first pass prefers a non-Bluetooth name that looks built-in; the second accepts any
  // non-Bluetooth device, so a list that is all Bluetooth gives nullptr.
  for (const auto& d : devices)
    if (!d.is_likely_bluetooth && contains_any(unicode_lower(d.name), kBuiltInFragments)) return &d;
  for (const auto& d : devices)
    if (!d.is_likely_bluetooth) return &d;
  return nullptr;
}

}  // namespace

Json to_json(const AudioDevice& d) {
  return Json{{"id", d.id},
              {"name", d.name},
              {"is_default", d.is_default},
              {"is_likely_bluetooth", d.is_likely_bluetooth}};
}

std::optional<InputDevice> find_input_device(const InputDeviceSnapshot& snapshot,
                                             const std::optional<std::string>& name) {
  if (name && snapshot.devices) {
    for (const auto& d : *snapshot.devices)
      if (d.name && *d.name == *name) return d;
  }
  return snapshot.default_device;
}

std::optional<InputDevice> find_input_device(AudioHost& host, const std::optional<std::string>& name) {
  return find_input_device(host.input_snapshot(), name);
}

std::vector<AudioDevice> list_input_devices(const InputDeviceSnapshot& snapshot) {
  std::optional<std::string> default_name;
  if (const auto& def = snapshot.default_device; def && def->name) default_name = *def->name;
  if (!snapshot.devices) return {};
  std::vector<AudioDevice> list;
  for (const auto& d : *snapshot.devices) {
    // Inputs without a readable name are skipped, since the name is their only identity.
    if (!d.name) continue;
    list.push_back(AudioDevice{*d.name, *d.name, default_name && *default_name == *d.name,
                               is_likely_bluetooth(*d.name)});
  }
  return list;
}

bool is_likely_bluetooth(std::string_view name) {
  return contains_any(unicode_lower(name), kBluetoothFragments);
}

std::optional<std::string> choose_input_device(const AppState& state, const InputDeviceSnapshot& snapshot) {
  const bool avoid = state.avoid_bluetooth_input.read_or(true);
  std::optional<std::string> selection = readable_selection(state);
  std::vector<AudioDevice> devices = list_input_devices(snapshot);
  // With nothing listed there is nothing to compare, so the selection passes through unchanged.
  if (devices.empty()) return selection;
  std::string candidate = candidate_name(devices, selection);
  // When avoiding is off or the candidate looks fine, the stored selection, possibly none, is
  // returned as is.
  if (!avoid || candidate.empty() || !is_likely_bluetooth(candidate)) return selection;
  const AudioDevice* replacement = replacement_for_bluetooth(devices);
  if (!replacement) return selection;
  console().out("[GalvoRue] Avoiding Bluetooth-type input \"" + candidate + "\"; recording from \"" +
                replacement->name + "\".");
  return replacement->id;
}

std::string device_name_or_unknown(const InputDevice& device) {
  return device.name ? *device.name : "Unknown";
}

std::optional<std::string> default_input_device_name(AudioHost& host) {
  auto device = find_input_device(host, std::nullopt);
  if (!device) return std::nullopt;
  return device_name_or_unknown(*device);
}

std::optional<Result<std::string>> default_input_device_name_or_error(AudioHost& host) {
  auto device = find_input_device(host, std::nullopt);
  if (!device) return std::nullopt;
  return device->name;
}

void store_default_input_device(AppState& state, AudioHost& host) {
  if (auto name = default_input_device_name(host)) state.current_device.set_if_ok(*name);
}

}  // namespace galvorue
