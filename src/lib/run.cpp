/*
 * Runs the process. It installs the panic report and turns off core dumps first, then resolves the
 * application paths from the environment and points backend.log at them. It creates the
 * application state inside run_guarded_main and returns exit_code, which stays 0.
 */
#include "lib/run.h"

#include "app/app_state.h"
#include "app/paths.h"
#include "lib/backend_log.h"
#include "lib/context_thread.h"
#include "lib/panic_report.h"
#include "services/recorder/core_dumps.h"
#include "util/env.h"

namespace galvorue {

int run(int argc, char** argv) {
  (void)argc;
  (void)argv;
  install_panic_report();
  disable_core_dumps();
  ProcessEnv env;
  AppPaths paths = resolve_app_paths(env);
  set_backend_log_dir(paths.app_data_dir);

  int exit_code = 0;
  run_guarded_main([&] {
    auto state = AppState::create(env, paths);
    build_on_context_thread([] {});
    (void)state;
  });
  return exit_code;
}

}  // namespace galvorue
