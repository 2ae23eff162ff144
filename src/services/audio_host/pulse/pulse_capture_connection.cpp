/*
 * Keeps one threaded PulseAudio connection for the capture streams. acquire hands out the live
 * connection that a process-wide registry points to weakly, or connects a new one, and a
 * connection lasts only while some stream holds it. connect starts the loop thread and waits under
 * its lock through wait_locked, which uncork_locked also uses. wait_locked ends on a callback's
 * signal or on a timer set to the capture set-up time-out.
 */
#include "services/audio_host/pulse/pulse_capture_connection.h"

#include <mutex>

#include "services/audio_host/pulse/pulse_session.h"

namespace galvorue {
namespace {

struct Registry {
  std::mutex mutex;
  std::weak_ptr<PulseCaptureConnection> current;
};

Registry& registry() {
  static Registry r;
  return r;
}

void signal_loop(pa_context*, void* loop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

}  // namespace

Result<std::shared_ptr<PulseCaptureConnection>> PulseCaptureConnection::acquire() {
  std::shared_ptr<PulseCaptureConnection> held;
  {
    std::lock_guard lock(registry().mutex);
    // The registry holds only a weak pointer: once the last stream lets go, lock() yields null and
    // a new connection is made.
    held = registry().current.lock();
  }
  if (held) {
    // alive() reads the context state, which the loop thread changes, so it is read under the loop
    // lock.
    PulseLoopLock loop_lock(*held);
    if (held->alive()) return held;
  }
  // Connected outside the registry's lock: a server that does not answer holds only this caller.
  auto made = connect();
  if (!made) return made;
  std::lock_guard lock(registry().mutex);
  registry().current = *made;
  return made;
}

Result<std::shared_ptr<PulseCaptureConnection>> PulseCaptureConnection::connect() {
  std::shared_ptr<PulseCaptureConnection> c(new PulseCaptureConnection());
  c->loop_ = pa_threaded_mainloop_new();
  // Each early return drops c, and the destructor releases whatever had been made by then.
  if (!c->loop_) return Err("cannot create a PulseAudio main loop");
  pa_threaded_mainloop_set_name(c->loop_, "capture");
  c->context_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), "GalvoRue");
  if (!c->context_) return Err("cannot create a PulseAudio context");
  pa_context_set_state_callback(c->context_, &signal_loop, c->loop_);
  if (pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) return Err(c->error_text());
  if (pa_threaded_mainloop_start(c->loop_) < 0) return Err("cannot start the PulseAudio main loop thread");
  c->loop_running_ = true;
  PulseLoopLock lock(*c);
  pa_context* context = c->context_;
  // The lock is held from here until return; pa_threaded_mainloop_wait releases it only while it
  // waits.
  if (!c->wait_locked([context] { return context_settled(context); }))
    return Err("the sound server did not answer in time");
  if (pa_context_get_state(context) != PA_CONTEXT_READY) return Err(c->error_text());
  return c;
}

PulseCaptureConnection::~PulseCaptureConnection() {
  if (context_ && loop_running_) {
    PulseLoopLock lock(*this);
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
  }
  if (loop_running_) pa_threaded_mainloop_stop(loop_);
  if (context_) {
    // When the loop never started there is no thread to lock against, so the context is
    // disconnected directly.
    if (!loop_running_) pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_) pa_threaded_mainloop_free(loop_);
}

bool PulseCaptureConnection::wait_locked(const std::function<bool()>& settled) {
  const std::chrono::milliseconds timeout = pulse_timeouts().capture_setup;
  // pa_threaded_mainloop_wait has no time-out: a timer on the loop wakes it instead.
  struct Timer {
    bool fired = false;
    pa_threaded_mainloop* loop;
  } timer{false, loop_};
  timeval when{};
  pa_gettimeofday(&when);
  // The time-out is in milliseconds and pa_timeval_add takes microseconds, so a 2000 ms time-out
  // adds 2,000,000 µs to the present time.
  pa_timeval_add(&when, std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  auto fire = [](pa_mainloop_api*, pa_time_event*, const timeval*, void* ud) {
    auto* t = static_cast<Timer*>(ud);
    t->fired = true;
    pa_threaded_mainloop_signal(t->loop, 0);
  };
  pa_time_event* event = api->time_new(api, &when, fire, &timer);
  while (!settled() && !timer.fired) pa_threaded_mainloop_wait(loop_);
  // The timer lives on this stack frame, so its event is freed before return whether or not it
  // fired.
  api->time_free(event);
  // Asked again after the loop, so a state that settled just as the timer fired still counts as
  // success.
  return settled();
}

bool PulseCaptureConnection::alive() const {
  return context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
}

std::string PulseCaptureConnection::error_text() const {
  if (!context_) return "no PulseAudio context";
  return pa_strerror(pa_context_errno(context_));
}

Status uncork_locked(PulseCaptureConnection& connection, pa_stream* stream) {
  struct Corked {
    bool done = false;
    bool ok = false;
    pa_threaded_mainloop* loop;
  } corked{false, false, connection.loop()};
  auto answered = [](pa_stream*, int success, void* ud) {
    auto* c = static_cast<Corked*>(ud);
    c->ok = success != 0;
    c->done = true;
    pa_threaded_mainloop_signal(c->loop, 0);
  };
  pa_operation* op = pa_stream_cork(stream, 0, answered, &corked);
  if (!op) return Err(connection.error_text());
  bool settled =
      connection.wait_locked([&] { return corked.done || !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)); });
  // A cork answer still pending is cancelled, so its callback can never write to corked after this
  // frame is gone.
  if (!corked.done) pa_operation_cancel(op);
  pa_operation_unref(op);
  if (!settled) return Err("the sound server did not answer in time");
  if (!corked.ok) return Err(connection.error_text());
  return Ok();
}

}  // namespace galvorue
