/*
 * Thin command bodies: each parses its arguments from Args, returns the first parse error
 * unchanged, and calls the matching recorder-control or settings function on the shared state.
 * Most wrap the result with reply_of; status, clock, finalize, device list and capabilities return
 * their Json as given. Services are read from recorder_services() at call time, so a
 * ScopedRecorderServices swap reaches every command.
 */
#include "services/recorder/recording_commands.h"

#include "services/recorder/audio_settings.h"
#include "services/recorder/finalize_recording.h"
#include "services/recorder/recorder_control.h"

namespace galvorue {

Result<Json> start_recording_command(const Args&, CommandContext& ctx) {
  // A copy of the whole set, so the recording it starts keeps the services it was started with
  // even if the set in use is replaced meanwhile.
  RecorderServices services = recorder_services();  // a task's own copy
  return reply_of(start_recording(ctx, services));
}

Result<Json> stop_recording_command(const Args&, CommandContext& ctx) {
  // Unlike start, stop works on the set in use by reference.
  return reply_of(stop_recording(ctx, recorder_services()));
}

Result<Json> pause_recording_command(const Args&, CommandContext& ctx) {
  return reply_of(pause_recording(*ctx.state, *recorder_services().clock));
}

Result<Json> resume_recording_command(const Args&, CommandContext& ctx) {
  return reply_of(resume_recording(*ctx.state, *recorder_services().clock));
}

Result<Json> get_recording_state_command(const Args&, CommandContext& ctx) {
  return reply_of(get_recording_state(*ctx.state));
}

Result<Json> get_pause_state_command(const Args&, CommandContext& ctx) {
  return reply_of(get_pause_state(*ctx.state));
}

Result<Json> get_recording_status_command(const Args&, CommandContext& ctx) {
  return get_recording_status(*ctx.state);
}

Result<Json> get_recording_clock_command(const Args&, CommandContext& ctx) {
  return get_recording_clock(*ctx.state, *recorder_services().clock);
}

Result<Json> finalize_recording_command(const Args& args, CommandContext& ctx) {
  // path must be present; durationMinutes goes through opt_f64, and only its error stops the
  // command.
  auto path = args.str("path");
  if (!path) return std::unexpected(path.error());
  auto minutes = args.opt_f64("durationMinutes");
  if (!minutes) return std::unexpected(minutes.error());
  return finalize_recording(*ctx.state, *ctx.app, *path, *minutes);
}

// The commands that ask the host run as tasks: each holds its own owner of the host.
Result<Json> get_audio_devices_command(const Args&, CommandContext&) {
  // The local owner keeps the host alive even if ScopedRecorderServices puts another host in place
  // while the query runs.
  std::shared_ptr<AudioHost> host = recorder_services().host;
  return get_audio_devices(*host);
}

Result<Json> get_current_device_command(const Args&, CommandContext& ctx) {
  return Json(get_current_device(*ctx.state));
}

Result<Json> set_audio_device_command(const Args& args, CommandContext& ctx) {
  // deviceId is read with opt_str, so its absence is passed on to set_audio_device rather than
  // rejected here.
  auto id = args.opt_str("deviceId");
  if (!id) return std::unexpected(id.error());
  std::shared_ptr<AudioHost> host = recorder_services().host;
  return reply_of(set_audio_device(*ctx.state, *host, *id));
}

Result<Json> get_audio_gain_command(const Args&, CommandContext& ctx) {
  return json_f32(get_audio_gain(*ctx.state));
}

Result<Json> set_audio_gain_command(const Args& args, CommandContext& ctx) {
  auto gain = args.f32("gain");
  if (!gain) return std::unexpected(gain.error());
  return reply_of(set_audio_gain(*ctx.state, *gain));
}

Result<Json> get_record_system_audio_command(const Args&, CommandContext& ctx) {
  return reply_of(get_record_system_audio(*ctx.state));
}

Result<Json> set_record_system_audio_command(const Args& args, CommandContext& ctx) {
  auto value = args.boolean("value");
  if (!value) return std::unexpected(value.error());
  // A non-boolean value fails before any setting changes.
  return reply_of(set_record_system_audio(*ctx.state, *value));
}

Result<Json> get_avoid_bluetooth_input_command(const Args&, CommandContext& ctx) {
  return reply_of(get_avoid_bluetooth_input(*ctx.state));
}

Result<Json> set_avoid_bluetooth_input_command(const Args& args, CommandContext& ctx) {
  auto value = args.boolean("value");
  if (!value) return std::unexpected(value.error());
  return reply_of(set_avoid_bluetooth_input(*ctx.state, *value));
}

Result<Json> get_macos_audio_recording_capabilities_command(const Args&, CommandContext&) {
  // Depends on nothing in the arguments, state or services.
  return get_macos_audio_recording_capabilities();
}

}  // namespace galvorue
