// A record stream on one source, on the process's shared capture connection: both
// callbacks run on its loop thread (the host's capture thread).
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <memory>
#include <string>

#include "services/audio_host/audio_host.h"
#include "services/audio_host/pulse/pulse_capture_connection.h"
#include "util/error_repeats.h"

namespace galvorue {

class PulseInputStream final : public InputStream {
 public:
  static Result<std::unique_ptr<InputStream>> build(const std::string& source, const InputConfig& config,
                                                    InputDataCallback on_data, InputErrorCallback on_error);
  ~PulseInputStream() override;
  Status start() override;

 private:
  PulseInputStream(std::shared_ptr<PulseCaptureConnection> connection, InputDataCallback on_data,
                   InputErrorCallback on_error);
  Status connect_stream(const std::string& source, const InputConfig& config);
  void report_error(const std::string& text);

  static void on_stream_state(pa_stream* s, void* self);
  static void on_read(pa_stream* s, size_t nbytes, void* self);

  std::shared_ptr<PulseCaptureConnection> connection_;
  InputDataCallback on_data_;
  InputErrorCallback on_error_;
  pa_stream* stream_ = nullptr;
  size_t sample_bytes_ = 0;
  std::atomic<bool> live_{false};  // errors are reported once the stream is built
  ErrorRepeats told_;
};

}  // namespace galvorue
