// The command bodies of the recording engine: control, status, devices, gain and the
// audio preferences. The command table binds each to its name.
#pragma once

#include "foundation/dispatcher.h"

namespace galvorue {

// Copies the services set in use and starts with that copy, so a later swap of the set leaves this
// recording's services alone.
Result<Json> start_recording_command(const Args& args, CommandContext& ctx);
Result<Json> stop_recording_command(const Args& args, CommandContext& ctx);
Result<Json> pause_recording_command(const Args& args, CommandContext& ctx);
Result<Json> resume_recording_command(const Args& args, CommandContext& ctx);
Result<Json> get_recording_state_command(const Args& args, CommandContext& ctx);
Result<Json> get_pause_state_command(const Args& args, CommandContext& ctx);
// Returns the status Json unwrapped, unlike the state and pause queries that go through reply_of.
Result<Json> get_recording_status_command(const Args& args, CommandContext& ctx);
Result<Json> get_recording_clock_command(const Args& args, CommandContext& ctx);
// Needs a string path; durationMinutes may be absent, and a parse error in either is the command's
// error.
Result<Json> finalize_recording_command(const Args& args, CommandContext& ctx);

// Reads the host from the services set in use at call time and holds it for the whole query.
Result<Json> get_audio_devices_command(const Args& args, CommandContext& ctx);
Result<Json> get_current_device_command(const Args& args, CommandContext& ctx);
Result<Json> set_audio_device_command(const Args& args, CommandContext& ctx);
Result<Json> get_audio_gain_command(const Args& args, CommandContext& ctx);
Result<Json> set_audio_gain_command(const Args& args, CommandContext& ctx);
Result<Json> get_record_system_audio_command(const Args& args, CommandContext& ctx);
Result<Json> set_record_system_audio_command(const Args& args, CommandContext& ctx);
Result<Json> get_avoid_bluetooth_input_command(const Args& args, CommandContext& ctx);
Result<Json> set_avoid_bluetooth_input_command(const Args& args, CommandContext& ctx);
// Ignores its arguments and its context.
Result<Json> get_macos_audio_recording_capabilities_command(const Args& args, CommandContext& ctx);

}  // namespace galvorue
