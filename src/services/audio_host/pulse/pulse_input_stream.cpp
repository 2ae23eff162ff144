#include "services/audio_host/pulse/pulse_input_stream.h"

#include <chrono>

#include "services/audio_host/pulse/pulse_session.h"
#include "util/panic.h"

namespace galvorue {
namespace {

// Connecting and starting are answered by a healthy server within milliseconds; the
// bound keeps a hung one from holding the recorder for ever.
constexpr std::chrono::milliseconds kSetupTimeout{3000};

std::optional<pa_sample_format_t> pulse_format_of(SampleFormat format) {
  switch (format) {
    case SampleFormat::kI16:
      return PA_SAMPLE_S16NE;
    case SampleFormat::kI32:
      return PA_SAMPLE_S32NE;
    case SampleFormat::kF32:
      return PA_SAMPLE_FLOAT32NE;
    case SampleFormat::kU8:
      return PA_SAMPLE_U8;
    default:
      return std::nullopt;
  }
}

class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

}  // namespace

PulseInputStream::PulseInputStream(InputDataCallback on_data, InputErrorCallback on_error)
    : on_data_(std::move(on_data)), on_error_(std::move(on_error)) {}

Result<std::unique_ptr<InputStream>> PulseInputStream::build(const std::string& source,
                                                             const InputConfig& config,
                                                             InputDataCallback on_data,
                                                             InputErrorCallback on_error) {
  std::unique_ptr<PulseInputStream> s(new PulseInputStream(std::move(on_data), std::move(on_error)));
  if (auto st = s->connect_context(); !st) return std::unexpected(st.error());
  if (auto st = s->connect_stream(source, config); !st) return std::unexpected(st.error());
  s->live_ = true;
  return std::unique_ptr<InputStream>(std::move(s));
}

Status PulseInputStream::connect_context() {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) return Err("cannot create a PulseAudio main loop");
  pa_threaded_mainloop_set_name(loop_, "microphone");
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "GalvoRue");
  if (!context_) return Err("cannot create a PulseAudio context");
  pa_context_set_state_callback(context_, &PulseInputStream::on_context_state, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) return Err(error_text());
  if (pa_threaded_mainloop_start(loop_) < 0) return Err("cannot start the PulseAudio main loop thread");
  loop_running_ = true;
  LoopLock lock(loop_);
  bool settled = wait_locked([this] { return context_settled(context_); });
  if (!settled) return Err("the sound server did not answer in time");
  if (pa_context_get_state(context_) != PA_CONTEXT_READY) return Err(error_text());
  return Ok();
}

Status PulseInputStream::connect_stream(const std::string& source, const InputConfig& config) {
  auto format = pulse_format_of(config.format);
  if (!format)
    return Err("sample format " + std::string(sample_format_name(config.format)) + " is not supported");
  pa_sample_spec spec{*format, config.sample_rate, static_cast<uint8_t>(config.channels)};
  if (!pa_sample_spec_valid(&spec)) return Err("invalid sample specification");
  sample_bytes_ = pa_sample_size(&spec);

  LoopLock lock(loop_);
  stream_ = pa_stream_new(context_, "GalvoRue mic", &spec, nullptr);
  if (!stream_) return Err(error_text());
  pa_stream_set_state_callback(stream_, &PulseInputStream::on_stream_state, this);
  pa_stream_set_read_callback(stream_, &PulseInputStream::on_read, this);
  if (!connect_record_stream(stream_, source, spec)) return Err(error_text());
  bool settled = wait_locked([this] { return stream_settled(stream_); });
  if (!settled) return Err("the sound server did not answer in time");
  if (pa_stream_get_state(stream_) != PA_STREAM_READY) return Err(error_text());
  return Ok();
}

Status PulseInputStream::start() {
  LoopLock lock(loop_);
  struct Corked {
    bool done = false;
    bool ok = false;
    pa_threaded_mainloop* loop;
  } corked{false, false, loop_};
  auto cb = [](pa_stream*, int success, void* ud) {
    auto* c = static_cast<Corked*>(ud);
    c->ok = success != 0;
    c->done = true;
    pa_threaded_mainloop_signal(c->loop, 0);
  };
  pa_operation* op = pa_stream_cork(stream_, 0, cb, &corked);
  if (!op) return Err(error_text());
  bool settled = wait_locked([&] { return corked.done || !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)); });
  if (!corked.done) pa_operation_cancel(op);
  pa_operation_unref(op);
  if (!settled) return Err("the sound server did not answer in time");
  if (!corked.ok) return Err(error_text());
  return Ok();
}

PulseInputStream::~PulseInputStream() {
  closing_ = true;
  if (loop_ && loop_running_) {
    {
      LoopLock lock(loop_);
      if (stream_) pa_stream_disconnect(stream_);
    }
    pa_threaded_mainloop_stop(loop_);
  }
  if (stream_) pa_stream_unref(stream_);
  if (context_) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_) pa_threaded_mainloop_free(loop_);
}

bool PulseInputStream::wait_locked(const std::function<bool()>& settled) {
  // pa_threaded_mainloop_wait has no time-out: a timer on the loop wakes it instead.
  struct Timer {
    bool fired = false;
    pa_threaded_mainloop* loop;
  } timer{false, loop_};
  timeval when{};
  pa_gettimeofday(&when);
  pa_timeval_add(&when, std::chrono::duration_cast<std::chrono::microseconds>(kSetupTimeout).count());
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  auto cb = [](pa_mainloop_api*, pa_time_event*, const timeval*, void* ud) {
    auto* t = static_cast<Timer*>(ud);
    t->fired = true;
    pa_threaded_mainloop_signal(t->loop, 0);
  };
  pa_time_event* event = api->time_new(api, &when, cb, &timer);
  while (!settled() && !timer.fired) pa_threaded_mainloop_wait(loop_);
  api->time_free(event);
  return settled();
}

void PulseInputStream::report_error(const std::string& text) {
  if (!live_ || closing_ || error_reported_.exchange(true)) return;
  run_guarded([&] { on_error_(text); });
}

std::string PulseInputStream::error_text() const { return pa_strerror(pa_context_errno(context_)); }

void PulseInputStream::on_context_state(pa_context* c, void* ud) {
  auto* self = static_cast<PulseInputStream*>(ud);
  auto st = pa_context_get_state(c);
  if (st == PA_CONTEXT_FAILED) self->report_error(self->error_text());
  pa_threaded_mainloop_signal(self->loop_, 0);
}

void PulseInputStream::on_stream_state(pa_stream* s, void* ud) {
  auto* self = static_cast<PulseInputStream*>(ud);
  if (pa_stream_get_state(s) == PA_STREAM_FAILED) self->report_error(self->error_text());
  pa_threaded_mainloop_signal(self->loop_, 0);
}

void PulseInputStream::on_read(pa_stream* s, size_t, void* ud) {
  auto* self = static_cast<PulseInputStream*>(ud);
  while (pa_stream_readable_size(s) > 0) {
    const void* data = nullptr;
    size_t nbytes = 0;
    if (pa_stream_peek(s, &data, &nbytes) < 0) {
      self->report_error(self->error_text());
      return;
    }
    if (nbytes == 0) return;
    if (!self->closing_) run_guarded([&] { self->on_data_(data, nbytes / self->sample_bytes_); });
    pa_stream_drop(s);
  }
}

}  // namespace galvorue
