#include "services/recorder/recording_commands.h"

#include "services/recorder/audio_commands.h"
#include "services/recorder/finalize_recording.h"
#include "services/recorder/recorder_control.h"

namespace galvorue {
namespace {

void add_announced(Dispatcher& d, std::string name, CommandBody body) {
  d.add(std::move(name), CommandSpec{CommandKind::kSync, std::move(body), true, [](CommandContext& ctx) {
                                       emit_recording_status(*ctx.app, *ctx.state);
                                     }});
}

const Clock& clock() { return *recorder_services().clock; }
AudioHost& host() { return *recorder_services().host; }

void register_control(Dispatcher& d) {
  add_announced(d, "start_recording", [](const Args&, CommandContext& ctx) {
    return reply_of(start_recording(ctx, recorder_services()));
  });
  d.add_sync("stop_recording", [](const Args&, CommandContext& ctx) {
    return reply_of(stop_recording(ctx, recorder_services()));
  });
  add_announced(d, "pause_recording", [](const Args&, CommandContext& ctx) {
    return reply_of(pause_recording(*ctx.state, clock()));
  });
  add_announced(d, "resume_recording", [](const Args&, CommandContext& ctx) {
    return reply_of(resume_recording(*ctx.state, clock()));
  });
  d.add_sync("get_recording_state",
             [](const Args&, CommandContext& ctx) { return reply_of(get_recording_state(*ctx.state)); });
  d.add_sync("get_pause_state",
             [](const Args&, CommandContext& ctx) { return reply_of(get_pause_state(*ctx.state)); });
  d.add_sync("get_recording_status",
             [](const Args&, CommandContext& ctx) { return get_recording_status(*ctx.state); });
  d.add_sync("get_recording_clock",
             [](const Args&, CommandContext& ctx) { return get_recording_clock(*ctx.state, clock()); });
  d.add_sync("finalize_recording", [](const Args& args, CommandContext& ctx) -> Result<Json> {
    auto path = args.str("path");
    if (!path) return std::unexpected(path.error());
    auto minutes = args.opt_f64("durationMinutes");
    if (!minutes) return std::unexpected(minutes.error());
    return finalize_recording(*ctx.state, *path, *minutes);
  });
}

void register_audio(Dispatcher& d) {
  d.add_sync("get_audio_devices",
             [](const Args&, CommandContext&) -> Result<Json> { return get_audio_devices(host()); });
  d.add_sync("get_current_device", [](const Args&, CommandContext& ctx) -> Result<Json> {
    return Json(get_current_device(*ctx.state));
  });
  d.add_sync("set_audio_device", [](const Args& args, CommandContext& ctx) -> Result<Json> {
    auto id = args.opt_str("deviceId");
    if (!id) return std::unexpected(id.error());
    return reply_of(set_audio_device(*ctx.state, host(), *id));
  });
  d.add_sync("get_audio_gain", [](const Args&, CommandContext& ctx) -> Result<Json> {
    return json_f32(get_audio_gain(*ctx.state));
  });
  d.add_sync("set_audio_gain", [](const Args& args, CommandContext& ctx) -> Result<Json> {
    auto gain = args.f32("gain");
    if (!gain) return std::unexpected(gain.error());
    return reply_of(set_audio_gain(*ctx.state, *gain));
  });
  d.add_sync("get_record_system_audio",
             [](const Args&, CommandContext& ctx) { return reply_of(get_record_system_audio(*ctx.state)); });
  d.add_sync("set_record_system_audio", [](const Args& args, CommandContext& ctx) -> Result<Json> {
    auto value = args.boolean("value");
    if (!value) return std::unexpected(value.error());
    return reply_of(set_record_system_audio(*ctx.state, *value));
  });
  d.add_sync("get_avoid_bluetooth_input",
             [](const Args&, CommandContext& ctx) { return reply_of(get_avoid_bluetooth_input(*ctx.state)); });
  d.add_sync("set_avoid_bluetooth_input", [](const Args& args, CommandContext& ctx) -> Result<Json> {
    auto value = args.boolean("value");
    if (!value) return std::unexpected(value.error());
    return reply_of(set_avoid_bluetooth_input(*ctx.state, *value));
  });
  d.add_sync("get_macos_audio_recording_capabilities", [](const Args&, CommandContext&) -> Result<Json> {
    return get_macos_audio_recording_capabilities();
  });
}

}  // namespace

void register_recording_commands(Dispatcher& dispatcher) {
  register_control(dispatcher);
  register_audio(dispatcher);
}

}  // namespace galvorue
