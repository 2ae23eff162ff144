// The loopback on the sound server: a record stream on the monitor of the default sink, on
// the process's shared capture connection. The connection's loop thread copies each packet
// into a queue and wakes the capture thread, which reads the queue only.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
  struct Packet {
    std::vector<uint8_t> bytes;  // empty: a hole, read as silence
    uint32_t frames = 0;
  };
  // Two seconds of 8-channel float audio at 48 kHz.
  static constexpr size_t kMaxQueuedBytes = 2 * 48000 * 8 * 4;

  std::string error_text() const;
  // On the loop thread.
  void take_readable();
  void queue(Packet packet);
  void end(std::string reason);
  static void on_stream_state(pa_stream* s, void* self);
  static void on_read(pa_stream* s, size_t nbytes, void* self);

  std::unique_ptr<PulseSession> setup_session_;  // the default sink's queries, until the stream exists
  std::shared_ptr<PulseCaptureConnection> connection_;
  std::string sink_name_;
  std::string monitor_name_;
  pa_stream* stream_ = nullptr;
  size_t frame_bytes_ = 0;

  std::mutex packets_mutex_;  // guards the four below, shared by the loop and capture threads
  std::condition_variable packets_ready_;
  std::deque<Packet> packets_;
  size_t queued_bytes_ = 0;
  bool ended_ = false;      // the stream failed or was closed by the server
  std::string end_reason_;  // the failed step's text

  std::optional<Packet> current_;  // the capture thread's packet between get and release
};

std::unique_ptr<LoopbackBackend> make_pulse_loopback_backend();

}  // namespace galvorue
