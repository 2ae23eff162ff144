#include "startup/setup.h"

#include "app/deep_links.h"
#include "foundation/backend_log.h"
#include "util/console.h"

namespace galvorue {
namespace {

void store_current_device(AppState& state, const SetupDeps& deps) {
  if (!deps.default_input_device_name) return;
  auto device = deps.default_input_device_name();
  if (!device) return;  // no device: "No device" stays
  // A poisoned lock stores nothing.
  state.current_device.set_if_ok(*device ? **device : std::string(kUnknownDeviceName));
}

void start_presence_server(AppHandle& app, const SetupDeps& deps) {
  if (!deps.run_presence_server) return;
  app.tasks().spawn_named("presence",
                          [run = deps.run_presence_server, version = app.version()] { run(version); });
}

}  // namespace

Status setup(AppHandle& app, AppState& state, const SetupDeps& deps) {
  console().out("[GalvoRue] Application starting...");
  if (deps.build_tray) {
    if (auto built = deps.build_tray(); !built) return built;
  }
  handle_deep_links(app, state, deps.arguments);
  // Without the handler entry, links from the browser do not reach this copy; the
  // window, recording and uploads still work, so the start goes on and says why.
  if (deps.register_schemes) {
    if (auto registered = deps.register_schemes(); !registered) {
      console().err("[GalvoRue] deep_link register_all error: " + registered.error());
      append_backend_log(log_line("ERROR", "deep_link register_all error: " + registered.error()));
    }
  }
  store_current_device(state, deps);
  start_presence_server(app, deps);
  console().out("[GalvoRue] Application ready");
  return Ok();
}

}  // namespace galvorue
