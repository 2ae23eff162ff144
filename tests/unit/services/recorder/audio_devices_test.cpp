/*
 * Drives the audio device commands and helpers against the fake host and state of RecorderRig. The
 * fixture sets the host's device list and default, runs a command by name through call, and reads
 * the lines the console printed. Covered here: the Bluetooth name check, the device listing, the
 * choice of input for a recording, setting and resolving the selected device, the stored default
 * name, gain clamping, and the saved preference flags. Some cases poison a lock first to check the
 * fallback value or error that each command returns.
 */
#include "services/recorder/audio_devices.h"

#include <gtest/gtest.h>

#include "recorder_rig.h"

namespace galvorue {
namespace {

using testing::recorder::device;
using testing::recorder::FakeDevice;

// The cases show that letter case is ignored, but a fragment joined to more letters, as in
// "HFPmic", does not match, and neither does one with a non-ASCII letter in it, as in "ÄIRPODS".
TEST(IsLikelyBluetooth, NameFragments) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"AIRPODS Pro", true},
      {"Desk HFP", true},
      {"HFPmic", false},
      {"Headset (USB)", true},
      {"Headset Microphone", false},
      {"USB Audio Device", false},
      {"Galaxy Buds2", true},
      {"JABRA Evolve", true},
      {"Hands-Free AG Audio", true},
      {"Sony WH-1000XM4", true},
      {"Built-in Microphone", false},
      {"ÄIRPODS", false},
      {"BLUETOOTH ŞPEAKER", true},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(is_likely_bluetooth(name), expected) << name;
}

class AudioDevices : public testing::recorder::RecorderRig {
 public:
  // Replaces the whole fake device list, so each case starts from only the names it gives.
  void devices(std::vector<std::string> names, std::optional<std::string> default_name) {
    host->devices.clear();
    for (auto& n : names) host->devices.push_back(device(n));
    host->default_key = default_name;
  }
  // Lines printed since index from, so a case checks only its own output.
  std::vector<std::string> out_after(size_t from) {
    auto lines = console.out_lines();
    return {lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end()};
  }
};

TEST_F(AudioDevices, ListingMarksTheDefaultAndSkipsUnreadableNames) {
  devices({"Microphone (USB Audio)", "Headset (Hands-Free AG Audio)"}, "Microphone (USB Audio)");
  // A device whose name cannot be read is left out of both the JSON list and the "Found 2" count.
  host->devices.push_back(FakeDevice{"broken", Err("no name"), {}, {}});
  EXPECT_EQ(call("get_audio_devices").value(), Json::parse(R"J([
    {"id":"Microphone (USB Audio)","name":"Microphone (USB Audio)","is_default":true,"is_likely_bluetooth":false},
    {"id":"Headset (Hands-Free AG Audio)","name":"Headset (Hands-Free AG Audio)","is_default":false,"is_likely_bluetooth":true}
  ])J"));
  // A device that is not the default still ends its line with a space where "(default)" would go.
  EXPECT_EQ(console.out_lines(), (std::vector<std::string>{"[GalvoRue] Command: get_audio_devices invoked",
                                                           "[GalvoRue] Found 2 input devices",
                                                           "[GalvoRue]   - Microphone (USB Audio) (default)",
                                                           "[GalvoRue]   - Headset (Hands-Free AG Audio) "}));
  // When listing fails, the command returns an empty array and not an error.
  host->list_fails = true;
  EXPECT_EQ(call("get_audio_devices").value(), Json::array());
}

TEST_F(AudioDevices, ChooseAvoidsABluetoothLookingInputForThisRecordingOnly) {
  struct Case {
    std::vector<std::string> names;
    bool avoid;
    std::optional<std::string> selection;
    std::optional<std::string> expected;
    std::string line;
  };
  const std::string headset = "Headset (Hands-Free)";
  // Per case: the device names, whether Bluetooth is avoided, the stored selection, the device
  // expected, and the one console line expected (or none). A blank selection counts as none. A
  // selection that is not in the list is returned as it is, even with no devices at all. A lone
  // Bluetooth-looking device gives no choice.
  const std::vector<Case> cases = {
      {{headset, "Microphone Array", "Built-in Microphone"},
       true,
       {},
       "Built-in Microphone",
       "[GalvoRue] Avoiding Bluetooth-type input \"Headset (Hands-Free)\"; recording from \"Built-in "
       "Microphone\"."},
      {{headset, "Microphone Array"},
       true,
       {},
       "Microphone Array",
       "[GalvoRue] Avoiding Bluetooth-type input \"Headset (Hands-Free)\"; recording from \"Microphone "
       "Array\"."},
      {{headset}, true, {}, std::nullopt, ""},
      {{headset, "Microphone Array"}, false, headset, headset, ""},
      {{headset, "Microphone Array"},
       true,
       "   ",
       "Microphone Array",
       "[GalvoRue] Avoiding Bluetooth-type input \"Headset (Hands-Free)\"; recording from \"Microphone "
       "Array\"."},
      {{"Microphone Array", headset}, true, "Unplugged Mic", "Unplugged Mic", ""},
      {{}, true, "Gone", "Gone", ""},
  };
  for (const auto& c : cases) {
    // The first name is made the default, so in most cases the headset is the default input.
    devices(c.names, c.names.empty() ? std::nullopt : std::optional<std::string>(c.names[0]));
    state->avoid_bluetooth_input.set_if_ok(c.avoid);
    state->selected_device_id.set_if_ok(c.selection);
    size_t before = console.out_lines().size();
    EXPECT_EQ(choose_input_device(*state, host->input_snapshot()), c.expected)
        << c.names.size() << " avoid " << c.avoid;
    auto lines = out_after(before);
    EXPECT_EQ(lines, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
    // The stored selection stays as it was; choosing never writes the device it picked back into
    // the state.
    EXPECT_EQ(state->selected_device_id.read().value(), c.selection);
  }
}

TEST_F(AudioDevices, SetAudioDeviceStoresTheSelectionAndResolvesItsName) {
  devices({"Built-in Microphone", "USB Mic"}, "Built-in Microphone");
  struct Case {
    std::string args;
    std::optional<std::string> selection;
    std::string name;
    std::string invoked;
  };
  // The selection is stored as given, and the name returned is the matching device or, for an
  // unknown id or null, the default's name. The log shows the id as Some("...") with its inner
  // quotes escaped, or as None.
  for (const auto& c : std::vector<Case>{
           {R"({"deviceId":"USB Mic"})", "USB Mic", "USB Mic", R"(Some("USB Mic"))"},
           {R"({"deviceId":"Nope \"x\""})", "Nope \"x\"", "Built-in Microphone", R"(Some("Nope \"x\""))"},
           {R"({"deviceId":null})", std::nullopt, "Built-in Microphone", "None"},
           {R"({})", std::nullopt, "Built-in Microphone", "None"},
       }) {
    size_t before = console.out_lines().size();
    EXPECT_EQ(call("set_audio_device", c.args).value(), Json(c.name));
    EXPECT_EQ(state->selected_device_id.read().value(), c.selection);
    EXPECT_EQ(call("get_current_device").value(), Json(c.name));
    EXPECT_EQ(out_after(before),
              (std::vector<std::string>{"[GalvoRue] Command: set_audio_device invoked with " + c.invoked,
                                        "[GalvoRue] Selected device: " + c.name}));
  }
  // A non-string id is refused and the selection stays as the last case left it, none.
  EXPECT_FALSE(call("set_audio_device", R"({"deviceId":5})"));
  EXPECT_EQ(state->selected_device_id.read().value(), std::nullopt);

  devices({}, std::nullopt);
  // With no devices the resolved name is "No device"; a default whose name cannot be read gives
  // "Unknown".
  EXPECT_EQ(call("set_audio_device", R"({"deviceId":"USB Mic"})").value(), Json("No device"));
  host->devices = {FakeDevice{"k", Err("unreadable"), {}, {}}};
  host->default_key = "k";
  EXPECT_EQ(call("set_audio_device", R"({"deviceId":null})").value(), Json("Unknown"));
  EXPECT_EQ(default_input_device_name(*host), "Unknown");
}

TEST_F(AudioDevices, StartUpStoresTheDefaultInputName) {
  devices({"USB Mic", "Built-in Microphone"}, "Built-in Microphone");
  store_default_input_device(*state, *host);
  EXPECT_EQ(state->current_device.read().value(), "Built-in Microphone");
  devices({}, std::nullopt);
  state->current_device.set_if_ok("No device");
  // With no default device, the stored name is left as it was.
  store_default_input_device(*state, *host);
  EXPECT_EQ(state->current_device.read().value(), "No device");
}

TEST_F(AudioDevices, GainIsClampedAndPrintedWithOneDecimal) {
  // Gains are clamped to the range 0.5 to 10 (0.2 becomes 0.5, 25 becomes 10.0). They are logged
  // with one decimal, and 3.3 is kept as parsed.
  const std::vector<std::tuple<std::string, Json, std::string>> cases = {{"0.2", Json(0.5), "0.5x"},
                                                                         {"25", Json(10.0), "10.0x"},
                                                                         {"3.3", Json::parse("3.3"), "3.3x"},
                                                                         {"2", Json(2.0), "2.0x"}};
  for (const auto& [arg, stored, printed] : cases) {
    EXPECT_EQ(call("set_audio_gain", R"({"gain":)" + arg + "}").value(), stored);
    EXPECT_EQ(console.out_lines().back(), "[GalvoRue] Audio gain set to: " + printed);
    EXPECT_EQ(call("get_audio_gain").value(), stored);
  }
  // A whole-number gain still comes back as 2.0 in compact JSON.
  EXPECT_EQ(to_compact(call("get_audio_gain").value()), "2.0");
  testing::recorder::poison(state->gain);
  // With the gain's lock poisoned, reading falls back to 1.0, but setting returns the lock error.
  EXPECT_EQ(call("get_audio_gain").value(), Json(1.0));
  EXPECT_EQ(call("set_audio_gain", R"({"gain":4})").error(),
            "Failed to acquire lock: poisoned lock: another task failed inside");
}

TEST_F(AudioDevices, PreferenceSettersSaveBothFlags) {
  EXPECT_EQ(call("set_record_system_audio", R"({"value":false})").value(), Json(false));
  EXPECT_EQ(call("get_record_system_audio").value(), Json(false));
  // Saving one flag writes both flags to the file.
  EXPECT_EQ(testing::read_text(dir / "data" / "desktop_prefs.json"),
            "{\n  \"record_system_audio\": false,\n  \"avoid_bluetooth_input\": true\n}");
  testing::recorder::poison(state->avoid_bluetooth_input);
  // The setter still succeeds with the avoid flag's lock poisoned, while the getter returns the
  // lock error.
  EXPECT_EQ(call("set_avoid_bluetooth_input", R"({"value":false})").value(), Json(false));
  EXPECT_EQ(call("get_avoid_bluetooth_input").error(),
            "Lock error: poisoned lock: another task failed inside");
  std::filesystem::remove_all(dir / "data");
  // A file where the data folder should be makes the save fail, but the command has already
  // changed the value in memory.
  testing::write_text(dir / "data", "a file where the folder was");
  auto failed = call("set_record_system_audio", R"({"value":true})");
  ASSERT_FALSE(failed);
  EXPECT_EQ(call("get_record_system_audio").value(), Json(true));  // memory keeps the new value
  EXPECT_EQ(call("get_macos_audio_recording_capabilities").value(),
            Json::parse(R"({"microphone":true,"system_audio":true})"));
}

}  // namespace
}  // namespace galvorue
