// A record stream on one source, run by its own threaded PulseAudio loop (the host's
// capture thread, where both callbacks run).
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <memory>
#include <string>

#include "services/audio_host/audio_host.h"

namespace galvorue {

class PulseInputStream final : public InputStream {
 public:
  static Result<std::unique_ptr<InputStream>> build(const std::string& source, const InputConfig& config,
                                                    InputDataCallback on_data, InputErrorCallback on_error);
  ~PulseInputStream() override;
  Status start() override;

 private:
  PulseInputStream(InputDataCallback on_data, InputErrorCallback on_error);
  Status connect_context();
  Status connect_stream(const std::string& source, const InputConfig& config);
  // Waits on the loop (lock held) until settled() or the time-out; false on time-out.
  bool wait_locked(const std::function<bool()>& settled);
  void report_error(const std::string& text);
  std::string error_text() const;

  static void on_context_state(pa_context* c, void* self);
  static void on_stream_state(pa_stream* s, void* self);
  static void on_read(pa_stream* s, size_t nbytes, void* self);

  InputDataCallback on_data_;
  InputErrorCallback on_error_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  size_t sample_bytes_ = 0;
  bool loop_running_ = false;
  std::atomic<bool> live_{false};  // errors are reported once the stream is built
  std::atomic<bool> closing_{false};
  std::atomic<bool> error_reported_{false};
};

}  // namespace galvorue
