// One connection to the sound server, run by one threaded loop, for every capture stream of
// the process. The microphone and the system audio share it, so the server serves a single
// client and a single thread wakes for both streams' data instead of one thread each.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "util/result.h"

namespace galvorue {

class PulseCaptureConnection {
 public:
  // The process's connection, made when no live one exists; it lasts while anyone holds it.
  // A connection the server has dropped is never handed out again.
  static Result<std::shared_ptr<PulseCaptureConnection>> acquire();
  // Stops the loop thread: never called on it (streams drop their hold outside callbacks).
  ~PulseCaptureConnection();
  PulseCaptureConnection(const PulseCaptureConnection&) = delete;
  PulseCaptureConnection& operator=(const PulseCaptureConnection&) = delete;

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

  // The rest needs the loop's lock (PulseLoopLock) and is not for the loop thread.
  // Waits until settled() or the capture set-up time-out (pulse_timeouts()); false on
  // time-out. Callbacks that change what settled() reads must signal the loop.
  bool wait_locked(const std::function<bool()>& settled);
  bool alive() const;
  std::string error_text() const;

 private:
  PulseCaptureConnection() = default;
  static Result<std::shared_ptr<PulseCaptureConnection>> connect();

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool loop_running_ = false;
};

// Holds the loop's lock for a scope: the loop thread runs no callback meanwhile.
class PulseLoopLock {
 public:
  explicit PulseLoopLock(const PulseCaptureConnection& connection) : loop_(connection.loop()) {
    pa_threaded_mainloop_lock(loop_);
  }
  ~PulseLoopLock() { pa_threaded_mainloop_unlock(loop_); }
  PulseLoopLock(const PulseLoopLock&) = delete;
  PulseLoopLock& operator=(const PulseLoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// Lock held: resumes a corked stream and waits for the server's answer.
Status uncork_locked(PulseCaptureConnection& connection, pa_stream* stream);

}  // namespace galvorue
