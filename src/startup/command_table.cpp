#include "startup/command_table.h"

#include "app/app_commands.h"
#include "app/app_state.h"
#include "app/deep_link_commands.h"
#include "desktop/window_commands.h"
#include "foundation/backend_log_commands.h"
#include "services/backend_api/backend_commands.h"
#include "services/recorder/recording_announcement.h"
#include "services/recorder/recording_commands.h"
#include "services/recordings_index/recordings_commands.h"
#include "services/uploads/upload_command_bodies.h"

namespace galvorue {
namespace {

// A body that also takes what it talks to the outside with.
template <class Deps>
CommandBody with(Deps deps, Result<Json> (*body)(const Args&, CommandContext&, const Deps&)) {
  return
      [deps = std::move(deps), body](const Args& args, CommandContext& ctx) { return body(args, ctx, deps); };
}

Result<Json> answer_true(const Args&, CommandContext&) { return Json(true); }

Result<Json> open_web_with_state_url(const Args& args, CommandContext& ctx) {
  return open_web_command(args, *ctx.app, ctx.state->web_url);
}

}  // namespace

void register_all_commands(Dispatcher& d, const CommandDeps& deps) {
  const BackendIo& io = deps.backend;
  const UploadDeps& up = deps.uploads;

  // The page asks before it records. A Linux desktop has no such permission to grant, so
  // both answer true at once, whatever the arguments.
  d.add_sync("ensure_microphone_permission", answer_true);
  d.add_sync("ensure_screen_recording_permission", answer_true);

  // Sign-in session, recording context, note type and model (src/app).
  d.add_sync("get_session", get_session_command);
  d.add_sync("set_session", set_session_command);
  d.add_sync("clear_session", clear_session_command);
  d.add_sync("get_recording_context", get_recording_context_command);
  d.add_sync("set_recording_context", set_recording_context_command);
  d.add_sync("get_default_note_type", get_default_note_type_command);
  d.add_sync("set_default_note_type", set_default_note_type_command);
  d.add_sync("get_backend_model", get_backend_model_command);
  d.add_sync("drain_pending_deep_links", drain_pending_deep_links_command);

  // Window main and the browser (src/desktop).
  d.add_sync("open_web", open_web_with_state_url);
  d.add_sync("show_main_window", show_main_window_command);
  d.add_sync("hide_main_window", hide_main_window_command);
  d.add_sync("set_login_window_layout", set_login_window_layout_command);
  d.add_sync("set_modal_window_layout", set_modal_window_layout_command);
  d.add_sync("set_widget_window_layout", set_widget_window_layout_command);

  // The backend account and the web integration (src/services/backend_api).
  d.add_async("set_backend_model", with(io, set_backend_model_command));
  d.add_sync("get_auto_send_to_transcription", get_auto_send_to_transcription_command);
  d.add_async("set_auto_send_to_transcription", with(io, set_auto_send_to_transcription_command));
  d.add_async("fetch_backend_settings", with(io, fetch_backend_settings_command));
  d.add_async("list_client_folders", with(io, list_client_folders_command));
  d.add_async("create_recording_session", with(io, create_recording_session_command));
  d.add_async("ack_desktop_handshake", with(io, ack_desktop_handshake_command));
  d.add_async("push_desktop_recording_status", with(io, push_desktop_recording_status_command));
  d.add_async("start_web_authentication_session", start_web_authentication_session_command);

  // Recording control and status (src/services/recorder). Start asks the sound server for
  // its devices, and a sound server may hang: it runs as a task, off the window's thread.
  // Start, pause and resume are announced, and followed by the status event when they answer true.
  d.add_async("start_recording", start_recording_command, announced_with_recording_status());
  d.add_sync("stop_recording", stop_recording_command);
  d.add_sync("pause_recording", pause_recording_command, announced_with_recording_status());
  d.add_sync("resume_recording", resume_recording_command, announced_with_recording_status());
  d.add_sync("get_recording_state", get_recording_state_command);
  d.add_sync("get_pause_state", get_pause_state_command);
  d.add_sync("get_recording_status", get_recording_status_command);
  d.add_sync("get_recording_clock", get_recording_clock_command);
  d.add_sync("finalize_recording", finalize_recording_command);

  // Input device, gain and audio preferences (src/services/recorder). The device list and
  // the device choice ask the sound server: tasks too.
  d.add_async("get_audio_devices", get_audio_devices_command);
  d.add_sync("get_current_device", get_current_device_command);
  d.add_async("set_audio_device", set_audio_device_command);
  d.add_sync("get_audio_gain", get_audio_gain_command);
  d.add_sync("set_audio_gain", set_audio_gain_command);
  d.add_sync("get_record_system_audio", get_record_system_audio_command);
  d.add_sync("set_record_system_audio", set_record_system_audio_command);
  d.add_sync("get_avoid_bluetooth_input", get_avoid_bluetooth_input_command);
  d.add_sync("set_avoid_bluetooth_input", set_avoid_bluetooth_input_command);
  d.add_sync("get_macos_audio_recording_capabilities", get_macos_audio_recording_capabilities_command);

  // The recordings folder and its listing (src/services/recordings_index).
  d.add_sync("get_recordings_dir", get_recordings_dir_command);
  d.add_sync("list_recordings", list_recordings_command);

  // The end of backend.log (src/foundation).
  d.add_sync("get_backend_log_tail", get_backend_log_tail_command);

  // The upload queue and uploads (src/services/uploads).
  d.add_sync("list_upload_queue", list_upload_queue_command);
  d.add_sync("delete_upload_entry", delete_upload_entry_command);
  d.add_sync("upload_last_recording_background", with(up, upload_last_recording_background_command));
  d.add_async("upload_recording", with(up, upload_recording_command));
  d.add_async("retry_upload", with(up, upload_recording_command));
  d.add_async("upload_last_recording", with(up, upload_last_recording_command));

  // The shell's own "plugin:" commands are listed, with their route, in command_table.h
  // (kFrameworkCommands).
}

}  // namespace galvorue
