#include "startup/run.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/deep_links.h"
#include "app/paths.h"
#include "desktop/automation_switch.h"
#include "desktop/desktop_shell.h"
#include "foundation/backend_log.h"
#include "foundation/dispatcher.h"
#include "foundation/failure_report.h"
#include "foundation/panic_report.h"
#include "foundation/private_dir.h"
#include "foundation/scheme_registrar.h"
#include "foundation/single_instance.h"
#include "services/http/curl_transport.h"
#include "services/http/url_policy.h"
#include "services/local_presence_server/presence_server.h"
#include "services/recorder/audio_devices.h"
#include "services/recorder/core_dumps.h"
#include "services/recorder/recorder_control.h"
#include "services/recorder/recorder_services.h"
#include "services/recorder/recording_sidecar.h"
#include "services/recorder/recordings_in_flight.h"
#include "startup/command_table.h"
#include "startup/context_thread.h"
#include "startup/setup.h"
#include "startup/termination_signals.h"
#include "startup/tray_menu.h"
#include "startup/window_events.h"
#include "util/console.h"
#include "util/descriptor_limit.h"
#include "util/env.h"
#include "util/threads.h"

namespace galvorue {
namespace {

[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Detached tasks (uploads, the presence server) may still run: static destructors
  // must not race them.
  std::_Exit(code);
}

std::filesystem::path web_cache_dir() {
  return std::filesystem::path(g_get_user_cache_dir()) / "GalvoRue" / "webview";
}

// A token sent over plain HTTP to another machine would travel in the clear: say so once.
void warn_about_insecure_backend(const AppState& state) {
  if (auto warning = http::insecure_backend_url_warning(state.backend_url))
    append_backend_log(log_line("WARN", *warning));
}

std::string working_folder() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

// A later launch hands its arguments to the running copy and ends here, before it
// builds any state or needs a display.
std::unique_ptr<SingleInstance> claim_instance(const std::vector<std::string>& arguments,
                                               const std::filesystem::path& dir) {
  auto instance = make_unix_single_instance(dir);
  auto role = instance->claim_or_forward(LaunchRequest{arguments, working_folder()});
  if (!role) panic("Failed to run the application: " + role.error());
  if (*role == InstanceRole::kForwarded) end_process(0);
  return instance;
}

Status register_schemes(const AppConfig& config) {
  std::error_code ec;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Err("Failed to find this program", ec.message());
  auto registrar = make_desktop_scheme_registrar(executable, config.default_window_icon);
  for (const auto& scheme : config.deep_link_schemes)
    if (auto registered = registrar->register_scheme(scheme); !registered) return registered;
  return Ok();
}

// `kept_state` keeps the state past the window, for the sidecars still pending at the end.
int run_application(int argc, char** argv, const ProcessEnv& env, const AppPaths& paths, bool automation,
                    std::shared_ptr<AppState>& kept_state) {
  // The toolkit takes its own options out of argv; deep links need the arguments as given.
  const std::vector<std::string> arguments = readable_arguments(std::vector<std::string>(argv, argv + argc));
  const auto private_dir = runtime_dir(env, paths.app_data_dir);
  auto instance = claim_instance(arguments, private_dir);
  auto shell = make_desktop_shell();
  auto state = AppState::create(env, paths);
  kept_state = state;
  warn_about_insecure_backend(*state);
  Dispatcher dispatcher(state, shell);
  register_all_commands(dispatcher);

  std::optional<AppConfig> config;
  build_on_context_thread([&] { config = build_embedded_context(); });
  shell->current_deep_links().set_if_ok(single_scheme_link(arguments, config->deep_link_schemes));

  if (auto opened = shell->open_display(argc, argv); !opened)
    panic("Failed to run the application: " + opened.error());
  BridgeRouter router(dispatcher,
                      FrameworkContext{&*config, shell.get(), &shell->events(), shell->current_deep_links()});
  MainWindowOptions options{
      state->app_data_dir / "webview", web_cache_dir(),
      [shell, state](std::string_view label) { on_close_requested(*shell, *state, label); }, automation};
  if (auto created = shell->create_main_window(*config, router, std::move(options)); !created)
    panic("Failed to run the application: " + created.error());

  instance->serve([&](LaunchRequest launch) {
    on_second_instance(*shell, *state, shell->current_deep_links(), config->deep_link_schemes,
                       readable_arguments(launch.args));
  });
  auto tray = make_tray_indicator(private_dir);
  const CommandContext tray_ctx{state, shell};
  SetupDeps setup_deps;
  setup_deps.default_input_device_name = [] {
    return default_input_device_name_or_error(*recorder_services().host);
  };
  setup_deps.run_presence_server = [](const std::string& version) { run_local_presence_server(version); };
  setup_deps.arguments = arguments;
  setup_deps.build_tray = [&] {
    return build_tray(*shell, *tray,
                      [&](std::string_view id) { on_tray_menu_event(tray_ctx, id, recorder_services()); });
  };
  setup_deps.register_schemes = [&] { return register_schemes(*config); };

  // The handler lives as long as the process: it holds its own owners, not this frame's.
  on_termination_signals([shell, state] {
    // The recording is stopped here; its file is completed while the loop winds down and
    // the process waits for it before exiting.
    (void)finish_recordings_before_exit(CommandContext{state, shell}, std::chrono::milliseconds(0));
    shell->request_exit(0);
  });
  JoinHandle device_read;
  int code = shell->run_event_loop([&] {
    auto ready = setup(*shell, *state, setup_deps);
    if (!ready) panic("Failed to setup app: " + ready.error());
    device_read = std::move(*ready);
  });
  // A start that was still waiting for the sound server when Quit or a close came may have
  // begun recording since; it is stopped here, and the wait below lets it finish its file.
  (void)finish_recordings_before_exit(CommandContext{state, shell}, std::chrono::milliseconds(0));
  // The device read posts its answer through the shell, which goes away with this frame.
  device_read.join();
  return code;
}

}  // namespace

int run(int argc, char** argv) {
  // First, while this is the only thread: nothing started later (WebKit's processes, the
  // browser that "Open" starts) inherits the token or an inspector port.
  ProcessEnv env;
  env.take(kBearerTokenVariable);
  auto automation =
      automation_requested(std::vector<std::string>(argv, argv + argc), automation_compiled_in());
  if (!automation) {
    std::fprintf(stderr, "[GalvoRue] %s\n", automation.error().c_str());
    end_process(2);
  }
  drop_inspector_variables(*automation);
  install_panic_report();
  auto no_core_dumps = disable_core_dumps();
  auto raised = raise_descriptor_limit();
  AppPaths paths = resolve_app_paths(env);
  set_backend_log_dir(paths.app_data_dir);
  // A process that may still dump its memory runs on: the user keeps the recorder, and the
  // log says that a crash could put the key on disk.
  if (!no_core_dumps) report_failure(no_core_dumps.error());
  if (!raised) report_failure("Failed to raise the open file limit: " + raised.error());
  // libcurl's global set-up is not thread-safe: it runs before any thread starts. Without
  // it every request fails with this same text; the line says why from the start.
  if (auto ready = http::init_http_client_library(); !ready)
    report_failure("Failed to set up the HTTP client library: " + ready.error());
  int exit_code = 0;
  std::shared_ptr<AppState> state;
  run_guarded_main([&] { exit_code = run_application(argc, argv, env, paths, *automation, state); });
  // A recording stopped just before the end may still be closing its file: cutting it off
  // would leave it undecryptable, so wait (bounded) for it.
  recordings_in_flight().wait_until_idle(std::chrono::seconds(10));
  // Its finisher wrote its sidecar or kept it pending; a pending one is lost with this
  // process unless this last try writes it.
  if (state) run_guarded_main([&] { write_pending_sidecars_at_exit(*state); });
  end_process(exit_code);
}

}  // namespace galvorue
