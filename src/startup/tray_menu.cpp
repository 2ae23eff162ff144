/*
 * Answers tray menu clicks by item id, each action working through the CommandContext's app handle
 * and state. Start runs as a background task, stop runs on the click and hands a stopped recording
 * on with the ThreadStarter, and quit is refused while recording. Failures go to the console, the
 * backend log and the window's critical banner.
 */
#include "startup/tray_menu.h"

#include "desktop/main_window.h"
#include "foundation/backend_log.h"
#include "services/recorder/recorder_control.h"
#include "startup/window_events.h"
#include "util/console.h"

namespace galvorue {
namespace {

void open_account_settings(const CommandContext& ctx) {
  std::string url = ctx.state->web_url;
  while (url.ends_with('/')) url.pop_back();
  if (auto opened = ctx.app->open_url(url + kAccountSettingsPath); !opened)
    console().err("[GalvoRue] Tray: open account settings failed: " + opened.error());
}

void open_main_window(const CommandContext& ctx) {
  if (auto shown = show_main_window(*ctx.app); !shown)
    console().err("[GalvoRue] Tray: open window failed: " + shown.error());
}

// The tray has no page of its own to answer to: a failure is shown in the window's banner.
void report_tray_failure(const CommandContext& ctx, const std::string& text) {
  console().err("[GalvoRue] " + text);
  append_backend_log(log_line("ERROR", text));
  ctx.app->emit("critical-banner", Json(text));
}

// As a task: a start asks the sound server for its devices, which must not hold the window.
void start_from_tray(const CommandContext& ctx, RecorderServices& services) {
  console().out("[GalvoRue] Tray: Start Recording clicked");
  // The task copies ctx and services, so it refers to nothing in this frame once the click
  // returns; the status is emitted after either outcome.
  ctx.app->tasks().spawn([ctx, services]() mutable {
    if (auto started = start_recording(ctx, services); !started)
      report_tray_failure(ctx, "Error starting recording: " + started.error());
    emit_recording_status(*ctx.app, *ctx.state);
  });
}

void stop_from_tray(const CommandContext& ctx, RecorderServices& services,
                    const ThreadStarter& start_thread) {
  console().out("[GalvoRue] Tray: Finish Recording clicked");
  // Stopping runs on the click itself, and the status is emitted on both the failure and the
  // success path so the page never keeps a stale recording state.
  auto outcome = stop_recorder(*ctx.state, *services.clock);
  if (!outcome) {
    report_tray_failure(ctx, "Error stopping recording: " + outcome.error());
    emit_recording_status(*ctx.app, *ctx.state);
    return;
  }
  emit_recording_status(*ctx.app, *ctx.state);
  // Only a recorder that actually stopped has a file to finish; the outcome is moved into the
  // finisher, which also receives the ThreadStarter.
  if (outcome->stopped) finish_stopped_recording(ctx, std::move(*outcome), start_thread);
}

void quit_from_tray(const CommandContext& ctx) {
  console().out("[GalvoRue] Tray: Quit clicked");
  // A poisoned flag counts as not recording: nothing could be finished any more.
  if (!ctx.state->is_recording.read_or(false)) {
    // Exit code 0 here; while recording, nothing exits and only the banner and a log warning
    // follow.
    ctx.app->request_exit(0);
    return;
  }
  ctx.app->emit("critical-banner", Json(kRecordingInProgressBanner));
  append_backend_log(log_line("WARN", "Quit blocked while recording"));
}

}  // namespace

std::vector<TrayMenuItem> tray_menu_items() {
  return {{"open", "Open GalvoRue"},
          {"account_settings", "Account settings (web)\u2026"},
          {"start", "Start Recording"},
          {"stop", "Finish Recording"},
          {"quit", "Quit"}};
}

Status build_tray(AppHandle& app, TrayPort& tray, std::function<void(std::string_view id)> on_item) {
  auto icon = app.default_window_icon();
  // Without a window icon there is nothing to show, so the tray is not built.
  if (!icon) return Err(kNoWindowIconText);
  if (auto shown = tray.show(TraySpec{std::move(*icon), tray_menu_items(), std::move(on_item)}); !shown)
    return std::unexpected(shown.error());
  console().out("[GalvoRue] System tray initialized");
  return Ok();
}

ThreadStarter default_thread_starter() {
  // Each finisher gets a new thread named "finisher", and the spawn result is handed back as is.
  return [](std::function<void()> body) { return try_spawn_thread("finisher", std::move(body)); };
}

void on_tray_menu_event(const CommandContext& ctx, std::string_view id, RecorderServices& services,
                        const ThreadStarter& start_thread) {
  // Ids match those of tray_menu_items; any other id is only logged.
  if (id == "open")
    open_main_window(ctx);
  else if (id == "account_settings")
    open_account_settings(ctx);
  else if (id == "start")
    start_from_tray(ctx, services);
  else if (id == "stop")
    stop_from_tray(ctx, services, start_thread);
  else if (id == "quit")
    quit_from_tray(ctx);
  else
    console().out("[GalvoRue] Tray: Unknown menu item clicked");
}

}  // namespace galvorue
