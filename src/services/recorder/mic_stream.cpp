/*
 * Builds the microphone input stream and handles its buffers. Each callback converts the device's
 * interleaved samples to mono floats and feeds the level meter. It then sends the chunk, tagged
 * with the device rate and one channel, to the recorder channel. The callback state is shared by
 * the data closure and lives as long as the closure does. Stream errors go to the console and the
 * backend log before the optional caller callback runs. Each set-up failure prints one prefixed
 * console line and returns the unprefixed text.
 */
#include "services/recorder/mic_stream.h"

#include "foundation/backend_log.h"
#include "services/mixer/interleaved.h"
#include "util/console.h"

namespace galvorue {
namespace {

std::unexpected<std::string> fail_with_line(std::string text) {
  console().err("[GalvoRue] " + text);
  return Err(std::move(text));
}

}  // namespace

bool is_supported_mic_format(SampleFormat format) {
  return format == SampleFormat::kI16 || format == SampleFormat::kI32 || format == SampleFormat::kF32;
}

std::vector<float> mic_to_mono(SampleFormat format, const void* data, size_t sample_count,
                               uint16_t channels) {
  // Zero channels would divide by zero below, so the result is an empty buffer.
  if (channels == 0) return {};
  // Integer division drops a partial frame: 10 samples over 3 channels give 3 mono samples.
  std::vector<float> mono(sample_count / channels, 0.0f);
  if (!data) return mono;
  switch (format) {
    case SampleFormat::kI16:
      interleaved_to_mono<int16_t>(data, channels, mono);
      break;
    case SampleFormat::kI32:
      interleaved_to_mono<int32_t>(data, channels, mono);
      break;
    case SampleFormat::kF32:
      interleaved_to_mono<float>(data, channels, mono);
      break;
    // Other formats leave the buffer silent; build_mic_stream refuses them before any stream
    // exists.
    default:
      break;
  }
  return mono;
}

void mic_data_callback(const MicCallbackState& state, const void* data, size_t sample_count) {
  std::vector<float> mono = mic_to_mono(state.format, data, sample_count, state.channels);
  // The meter reads the mono samples before they are moved into the chunk.
  if (state.level_meter) state.level_meter->emit_mic_level(mono);
  // Refused only once the recorder has gone, when no more audio is wanted.
  (void)state.mic_tx.send(AudioChunk{std::move(mono), state.sample_rate, 1});
}

void mic_error_callback(const std::string& error) {
  console().err("[GalvoRue] Mic stream error: " + error);
  append_backend_log(log_line("ERROR", "Mic stream error: " + error));
}

Result<std::unique_ptr<InputStream>> build_mic_stream(AudioHost& host, const InputDevice& device,
                                                      const InputConfig& config, ChunkChannel::Sender mic_tx,
                                                      std::shared_ptr<LevelMeter> level_meter,
                                                      InputErrorCallback on_error) {
  if (!is_supported_mic_format(config.format))
    return fail_with_line("Unsupported mic sample format: " + std::string(sample_format_name(config.format)));
  auto state = std::make_shared<MicCallbackState>(MicCallbackState{
      std::move(mic_tx), std::move(level_meter), config.channels, config.sample_rate, config.format});
  auto stream = host.build_input_stream(
      device, config, [state](const void* data, size_t n) { mic_data_callback(*state, data, n); },
      [on_error = std::move(on_error)](const std::string& e) {
        mic_error_callback(e);
        if (on_error) on_error(e);
      });
  if (!stream) return fail_with_line("Failed to build mic stream: " + stream.error());
  // A stream that builds but fails to start is destroyed when this returns.
  if (auto started = (*stream)->start(); !started)
    return fail_with_line("Failed to start mic stream: " + started.error());
  return std::move(*stream);
}

}  // namespace galvorue
