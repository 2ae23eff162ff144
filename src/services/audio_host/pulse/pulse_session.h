// A connection to the sound server on a loop driven by the calling thread, with every
// wait bounded: a sound server that hangs must never hold the caller for long.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/result.h"

namespace galvorue {

using PulseDeadline = std::chrono::steady_clock::time_point;

// How long each step may wait for the sound server. A healthy server answers within
// milliseconds; the bounds keep a hung one from holding the caller for long. The process
// keeps the defaults; tests on a busy machine, whose server may be starved for seconds,
// lengthen them.
struct PulseTimeouts {
  // A query: connecting, the server's defaults, the list of sources or sinks.
  std::chrono::milliseconds query{2000};
  // Connecting the capture connection, creating a stream and starting it.
  std::chrono::milliseconds capture_setup{3000};
};

PulseTimeouts pulse_timeouts();

// Replaces the process's timeouts for its lifetime.
class ScopedPulseTimeouts {
 public:
  explicit ScopedPulseTimeouts(PulseTimeouts replacement);
  ~ScopedPulseTimeouts();
  ScopedPulseTimeouts(const ScopedPulseTimeouts&) = delete;
  ScopedPulseTimeouts& operator=(const ScopedPulseTimeouts&) = delete;

 private:
  PulseTimeouts previous_;
};

inline PulseDeadline pulse_deadline_in(std::chrono::milliseconds d) {
  return std::chrono::steady_clock::now() + d;
}

class PulseSession {
 public:
  // Connects and waits until the context is ready or the deadline passes.
  static Result<std::unique_ptr<PulseSession>> connect(const char* client_name, PulseDeadline deadline);
  ~PulseSession();
  PulseSession(const PulseSession&) = delete;
  PulseSession& operator=(const PulseSession&) = delete;

  pa_mainloop* mainloop() const { return mainloop_; }
  pa_context* context() const { return context_; }

  // Runs the loop until done() holds; an error when the deadline passes or the context fails.
  Status run_until(const std::function<bool()>& done, PulseDeadline deadline);
  // One pass of the loop that waits at most `timeout`; false when the loop failed.
  bool iterate(std::chrono::microseconds timeout);
  bool context_alive() const;
  // The server's text for the context's last error.
  std::string error_text() const;

 private:
  PulseSession() = default;
  pa_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
};

struct PulseServerInfo {
  std::string default_sink;
  std::string default_source;
};

struct PulseSourceInfo {
  std::string name;
  std::string description;
  bool is_monitor = false;
  pa_sample_spec spec{};
};

struct PulseSinkInfo {
  std::string name;
  std::string monitor_source;
  pa_sample_spec spec{};
};

// Ready, or past the point where it could become so.
bool context_settled(pa_context* context);
bool stream_settled(pa_stream* stream);

// The system audio comes in fragments of two recorder frames (40 ms). The server's default
// fragments (about two seconds) would be heard as gaps; shorter ones only wake the loop
// thread, the loopback thread and the server more often for the same audio. A fragment
// brings the frames of the tick it comes before and of the next one; one that comes a little
// after its tick is waited for by the recorder.
inline constexpr std::chrono::milliseconds kLoopbackFragment{40};
// The microphone's fragments are shorter: its buffers also feed the level meter, which shows
// at most one every 42 ms, so every other buffer. At 25 ms that is 20 rows a second (at
// 40 ms it was 12.5, a meter that stutters) for about the same cost; at 20 ms the sound
// server's share grows.
inline constexpr std::chrono::milliseconds kMicFragment{25};

// Connects `stream` to record `source` in fragments of the given length, corked until
// started and never moved to another device (a removed device ends the stream instead of
// following the new default). False when the server refused; the caller then waits on its
// own loop until stream_settled().
bool connect_record_stream(pa_stream* stream, const std::string& source, const pa_sample_spec& spec,
                           std::chrono::milliseconds fragment);

Result<PulseServerInfo> query_server_info(PulseSession& session, PulseDeadline deadline);
Result<std::vector<PulseSourceInfo>> query_sources(PulseSession& session, PulseDeadline deadline);
Result<PulseSinkInfo> query_sink(PulseSession& session, const std::string& name, PulseDeadline deadline);

}  // namespace galvorue
