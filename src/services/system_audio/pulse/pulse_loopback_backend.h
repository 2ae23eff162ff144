// The loopback on the sound server: a record stream on the monitor of the default sink, on
// the process's shared capture connection. The connection's loop thread tells the capture
// thread when data has come; the capture thread takes it under the loop's lock.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "services/audio_host/pulse/pulse_capture_connection.h"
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
  // Lock held.
  bool stream_alive() const;
  std::string error_text() const;
  // Lock held: forgets a signal once the stream holds nothing more to read.
  void clear_signal();
  static void on_stream_state(pa_stream* s, void* self);
  static void on_read(pa_stream* s, size_t nbytes, void* self);
  void signal();

  std::unique_ptr<PulseSession> setup_session_;  // the default sink's queries, until the stream exists
  std::shared_ptr<PulseCaptureConnection> connection_;
  std::mutex signal_mutex_;
  std::condition_variable signalled_;
  bool pending_ = false;  // data came or the stream changed state since the last look
  std::string sink_name_;
  std::string monitor_name_;
  pa_stream* stream_ = nullptr;
  size_t frame_bytes_ = 0;
  bool peeked_ = false;
  std::unique_ptr<PulseLoopLock> packet_lock_;  // held while a peeked packet is read
  const void* peek_data_ = nullptr;
  size_t peek_bytes_ = 0;
};

std::unique_ptr<LoopbackBackend> make_pulse_loopback_backend();

}  // namespace galvorue
