// The loopback on the sound server: a record stream on the monitor of the default sink,
// driven by the capture thread's own loop.
#pragma once

#include <memory>
#include <string>

#include "services/audio_host/pulse/pulse_session.h"
#include "services/system_audio/loopback_capture.h"

namespace galvorue {

class PulseLoopbackBackend final : public LoopbackBackend {
 public:
  PulseLoopbackBackend() = default;
  ~PulseLoopbackBackend() override;

  Result<std::string> open_default_output() override;
  Result<MixFormatDesc> mix_format() override;
  Status initialize_loopback(const MixFormatDesc& format) override;
  Status start() override;
  LoopbackWait wait(std::chrono::milliseconds timeout) override;
  Result<uint32_t> next_packet_size() override;
  Result<LoopbackPacket> get_buffer() override;
  Status release_buffer(uint32_t frames) override;
  void stop() override;

 private:
  bool stream_alive() const;
  std::string error_text() const;

  std::unique_ptr<PulseSession> session_;
  std::string sink_name_;
  std::string monitor_name_;
  pa_stream* stream_ = nullptr;
  size_t frame_bytes_ = 0;
  bool peeked_ = false;
  const void* peek_data_ = nullptr;
  size_t peek_bytes_ = 0;
};

std::unique_ptr<LoopbackBackend> make_pulse_loopback_backend();

}  // namespace galvorue
