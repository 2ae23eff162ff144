#include "startup/setup.h"

#include "app/deep_links.h"
#include "foundation/backend_log.h"
#include "util/console.h"

namespace galvorue {
namespace {

using DeviceAnswer = std::optional<Result<std::string>>;

// A device chosen while the sound server was answering (a selection, a recording's
// device) is newer than this answer, so it stays.
void store_current_device(const Cell<std::string>& current, const std::string& before,
                          const DeviceAnswer& device) {
  if (!device) return;  // no device: "No device" stays
  auto guard = current.lock();
  if (!guard || **guard != before) return;  // a poisoned lock stores nothing
  **guard = *device ? **device : std::string(kUnknownDeviceName);
}

// The sound server can take up to its query bound to answer; the window does not wait.
Result<JoinHandle> read_current_device(AppHandle& app, const AppState& state, const SetupDeps& deps) {
  if (!deps.default_input_device_name) return JoinHandle();
  Cell<std::string> current = state.current_device;
  return try_spawn_thread(kDeviceReadThreadName, [&app, read = deps.default_input_device_name, current,
                                                  before = current.read_or("")] {
    DeviceAnswer device = read();
    app.post_to_main([current, before, device] { store_current_device(current, before, device); });
  });
}

void start_presence_server(AppHandle& app, const SetupDeps& deps) {
  if (!deps.run_presence_server) return;
  app.tasks().spawn_named("presence",
                          [run = deps.run_presence_server, version = app.version()] { run(version); });
}

}  // namespace

Result<JoinHandle> setup(AppHandle& app, AppState& state, const SetupDeps& deps) {
  console().out("[GalvoRue] Application starting...");
  if (deps.build_tray) TRY(deps.build_tray());
  handle_deep_links(app, state, deps.arguments);
  // Without the handler entry, links from the browser do not reach this copy; the
  // window, recording and uploads still work, so the start goes on and says why.
  if (deps.register_schemes) {
    if (auto registered = deps.register_schemes(); !registered) {
      console().err("[GalvoRue] deep_link register_all error: " + registered.error());
      append_backend_log(log_line("ERROR", "deep_link register_all error: " + registered.error()));
    }
  }
  JoinHandle device_read = TRY(read_current_device(app, state, deps));
  start_presence_server(app, deps);
  console().out("[GalvoRue] Application ready");
  return device_read;
}

}  // namespace galvorue
