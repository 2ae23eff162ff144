// The audio host on the sound server (PulseAudio, or PipeWire through its PulseAudio
// interface): its sources by description, monitors left out.
#pragma once

#include <pulse/sample.h>

#include "services/audio_host/audio_host.h"

namespace galvorue {

class PulseAudioHost final : public AudioHost {
 public:
  Result<std::vector<InputDevice>> input_devices() override;
  std::optional<InputDevice> default_input_device() override;
  InputDeviceSnapshot input_snapshot() override;
  Result<InputConfig> default_input_config(const InputDevice& device) override;
  Result<std::unique_ptr<InputStream>> build_input_stream(const InputDevice& device,
                                                          const InputConfig& config,
                                                          InputDataCallback on_data,
                                                          InputErrorCallback on_error) override;
};

// The host format a source reports, in the names the recorder knows.
SampleFormat sample_format_of(pa_sample_format_t format);

}  // namespace galvorue
