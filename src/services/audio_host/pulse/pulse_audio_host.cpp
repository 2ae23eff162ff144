/*
 * Answers the recorder's device questions from a short-lived PulseAudio session opened for each
 * call. take_snapshot connects, then reads the server's default source name and the full source
 * list under one deadline, and each host method filters that snapshot. Monitor sources are kept
 * out of the input list and are never taken as the default. Streams are built by PulseInputStream
 * on the shared capture connection, not on these sessions.
 */
#include "services/audio_host/pulse/pulse_audio_host.h"

#include "services/audio_host/pulse/pulse_input_stream.h"
#include "services/audio_host/pulse/pulse_session.h"

namespace galvorue {
namespace {

constexpr const char* kClientName = "GalvoRue";

struct SourceSnapshot {
  std::vector<PulseSourceInfo> sources;
  std::string default_source;
};

// One bounded round trip: every source and the server's default source.
Result<SourceSnapshot> take_snapshot() {
  // One deadline covers the connection and both queries, so a silent server costs at most one
  // query time-out in all.
  auto deadline = pulse_deadline_in(pulse_timeouts().query);
  auto session = PulseSession::connect(kClientName, deadline);
  if (!session) return std::unexpected(session.error());
  auto server = query_server_info(**session, deadline);
  if (!server) return std::unexpected(server.error());
  auto sources = query_sources(**session, deadline);
  if (!sources) return std::unexpected(sources.error());
  // The session is destroyed on return, so every call opens and closes its own connection to the
  // server.
  return SourceSnapshot{std::move(*sources), server->default_source};
}

// The key is the source's name and the shown name is its description, which query_sources fills
// with the name when the server gives none.
InputDevice device_of(const PulseSourceInfo& source) { return InputDevice{source.name, source.description}; }

std::vector<InputDevice> inputs_of(const SourceSnapshot& snapshot) {
  std::vector<InputDevice> devices;
  for (const auto& source : snapshot.sources)
    if (!source.is_monitor) devices.push_back(device_of(source));
  return devices;
}

// A monitor as the server's default (a machine without a microphone) is no input: the
// computer's own output would otherwise be recorded twice.
std::optional<InputDevice> default_input_of(const SourceSnapshot& snapshot) {
  for (const auto& source : snapshot.sources)
    if (source.name == snapshot.default_source && !source.is_monitor) return device_of(source);
  return std::nullopt;
}

}  // namespace

SampleFormat sample_format_of(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_S16NE:
      return SampleFormat::kI16;
    case PA_SAMPLE_S32NE:
      return SampleFormat::kI32;
    case PA_SAMPLE_FLOAT32NE:
      return SampleFormat::kF32;
    case PA_SAMPLE_U8:
      return SampleFormat::kU8;
    default:
      // 24-bit, A-law, mu-law and foreign-endian sources are common on USB microphones and have
      // no name in the recorder's list; the server converts them to float for us.
      return SampleFormat::kF32;
  }
}

Result<std::vector<InputDevice>> PulseAudioHost::input_devices() {
  auto snapshot = take_snapshot();
  if (!snapshot) return std::unexpected(snapshot.error());
  return inputs_of(*snapshot);
}

std::optional<InputDevice> PulseAudioHost::default_input_device() {
  auto snapshot = take_snapshot();
  // A failed query reads as no default device, not as an error.
  if (!snapshot) return std::nullopt;
  return default_input_of(*snapshot);
}

InputDeviceSnapshot PulseAudioHost::input_snapshot() {
  auto snapshot = take_snapshot();
  // On a failed query the list carries the error and there is no default.
  if (!snapshot) return {std::unexpected(snapshot.error()), std::nullopt};
  return {inputs_of(*snapshot), default_input_of(*snapshot)};
}

Result<InputConfig> PulseAudioHost::default_input_config(const InputDevice& device) {
  auto snapshot = take_snapshot();
  if (!snapshot) return std::unexpected(snapshot.error());
  // Matched by key, the source name; a source that vanished since the recorder listed it falls
  // through to the error below.
  for (const auto& source : snapshot->sources) {
    if (source.name != device.key) continue;
    return InputConfig{source.spec.channels, source.spec.rate, sample_format_of(source.spec.format)};
  }
  return Err("the input device is no longer available");
}

Result<std::unique_ptr<InputStream>> PulseAudioHost::build_input_stream(const InputDevice& device,
                                                                        const InputConfig& config,
                                                                        InputDataCallback on_data,
                                                                        InputErrorCallback on_error) {
  return PulseInputStream::build(device.key, config, std::move(on_data), std::move(on_error));
}

}  // namespace galvorue
