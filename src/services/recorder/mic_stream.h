// The microphone: an input stream in the device's own format whose buffers become mono
// chunks for the recorder and rows for the level meter.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "services/audio_host/audio_host.h"
#include "services/mixer/audio_chunk.h"
#include "services/recorder/level_meter.h"

namespace galvorue {

// What the data callback owns.
struct MicCallbackState {
  ChunkChannel::Sender mic_tx;
  std::shared_ptr<LevelMeter> level_meter;
  uint16_t channels = 1;
  uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::kF32;
};

// I16 (× 2^-15), I32 (× 2^-31) and F32 are read; the recorder refuses the rest.
bool is_supported_mic_format(SampleFormat format);

// One mono sample per whole frame (a trailing partial frame is ignored); a null buffer is
// silence of that length.
std::vector<float> mic_to_mono(SampleFormat format, const void* data, size_t sample_count, uint16_t channels);

void mic_data_callback(const MicCallbackState& state, const void* data, size_t sample_count);
void mic_error_callback(const std::string& error);

// The running stream, or the text of the failure after its line was printed. A stream error
// is logged, then handed to `on_error` (on the host's capture thread).
Result<std::unique_ptr<InputStream>> build_mic_stream(AudioHost& host, const InputDevice& device,
                                                      const InputConfig& config, ChunkChannel::Sender mic_tx,
                                                      std::shared_ptr<LevelMeter> level_meter,
                                                      InputErrorCallback on_error = {});

}  // namespace galvorue
