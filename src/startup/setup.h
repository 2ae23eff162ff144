// The setup step: runs once on the main thread when the application becomes ready.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "foundation/app_handle.h"
#include "util/result.h"
#include "util/threads.h"

namespace galvorue {

// What setup takes from the services that own the work, so each can be swapped in tests.
struct SetupDeps {
  // The host's default input device: none without a device, an error when its name
  // cannot be read. It asks the sound server, so it runs on a thread of its own.
  std::function<std::optional<Result<std::string>>()> default_input_device_name;
  // Serves the presence probe until the process ends, given the package version.
  std::function<void(const std::string& version)> run_presence_server;
  // Builds the tray icon with its menu; an error ends setup.
  std::function<Status()> build_tray;
  // The process's arguments, the program path first; links among them are queued.
  std::vector<std::string> arguments;
  // Registers the deep-link schemes with the desktop; an error ends setup.
  std::function<Status()> register_schemes;
};

inline constexpr const char* kUnknownDeviceName = "Unknown";
inline constexpr const char* kDeviceReadThreadName = "default-device";

// Runs the steps and returns without waiting for the sound server: the default input
// device is read on a thread of its own, and its answer becomes the current device from
// the main thread, unless a device was chosen meanwhile. The handle is that thread (empty
// when there is nothing to read); join it before `app` goes away.
Result<JoinHandle> setup(AppHandle& app, AppState& state, const SetupDeps& deps);

}  // namespace galvorue
