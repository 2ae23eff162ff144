/*
 * Runs short, blocking PulseAudio queries on a private non-threaded main loop. connect opens a
 * session, run_until turns the loop until a condition holds or a deadline passes, and each query
 * starts an operation whose callback fills a state on the caller's stack while finish_operation
 * waits. The time-outs sit in process-wide atomics, read by pulse_timeouts and swapped for a scope
 * by ScopedPulseTimeouts. The settled-state checks and connect_record_stream serve the threaded
 * capture code.
 */
#include "services/audio_host/pulse/pulse_session.h"

#include <atomic>

#include "util/panic.h"

namespace galvorue {
namespace {

// Read by every thread that talks to the server; milliseconds, so each is one atomic word.
std::atomic<int64_t> query_timeout_ms{PulseTimeouts{}.query.count()};
std::atomic<int64_t> capture_setup_timeout_ms{PulseTimeouts{}.capture_setup.count()};

void store_pulse_timeouts(const PulseTimeouts& timeouts) {
  query_timeout_ms.store(timeouts.query.count());
  capture_setup_timeout_ms.store(timeouts.capture_setup.count());
}

// Microseconds left before the deadline, never negative; zero means it has passed.
int64_t micros_until(PulseDeadline deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? left.count() : 0;
}

// Waits for a started operation; a late answer is cancelled so its callback never runs.
Status finish_operation(PulseSession& session, pa_operation* op, PulseDeadline deadline) {
  if (!op) return Err(session.error_text());
  Status waited =
      session.run_until([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, deadline);
  // A still-running operation must be cancelled here because its callback points into the caller's
  // stack state.
  if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
  pa_operation_unref(op);
  return waited;
}

template <class State, class Info>
void guarded_info(State* state, const Info* info, int eol, void (*take)(State&, const Info&)) {
  // A positive eol ends the list normally; a negative one means the server failed it, which the
  // caller turns into an error.
  run_guarded([&] {
    if (eol != 0) {
      state->done = true;
      state->failed = eol < 0;
      return;
    }
    // A null info with eol zero adds nothing.
    if (info) take(*state, *info);
  });
}

}  // namespace

PulseTimeouts pulse_timeouts() {
  return PulseTimeouts{std::chrono::milliseconds(query_timeout_ms.load()),
                       std::chrono::milliseconds(capture_setup_timeout_ms.load())};
}

// The earlier values are read before the new ones are stored, so the destructor restores them and
// nested scopes unwind in order.
ScopedPulseTimeouts::ScopedPulseTimeouts(PulseTimeouts replacement) : previous_(pulse_timeouts()) {
  store_pulse_timeouts(replacement);
}

ScopedPulseTimeouts::~ScopedPulseTimeouts() { store_pulse_timeouts(previous_); }

Result<std::unique_ptr<PulseSession>> PulseSession::connect(const char* client_name, PulseDeadline deadline) {
  std::unique_ptr<PulseSession> s(new PulseSession());
  s->mainloop_ = pa_mainloop_new();
  if (!s->mainloop_) return Err("cannot create a PulseAudio main loop");
  s->context_ = pa_context_new(pa_mainloop_get_api(s->mainloop_), client_name);
  if (!s->context_) return Err("cannot create a PulseAudio context");
  if (pa_context_connect(s->context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) return Err(s->error_text());
  pa_context* ctx = s->context_;
  // A failed context and a passed deadline both end here, and the unique_ptr's destructor frees
  // what was made.
  if (auto ran = s->run_until([ctx] { return context_settled(ctx); }, deadline); !ran)
    return std::unexpected(ran.error());
  if (pa_context_get_state(ctx) != PA_CONTEXT_READY) return Err(s->error_text());
  return s;
}

PulseSession::~PulseSession() {
  if (context_) {
    // There is no loop thread here, so disconnecting needs no lock.
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (mainloop_) pa_mainloop_free(mainloop_);
}

bool PulseSession::iterate(std::chrono::microseconds timeout) {
  // One loop round, bounded by the time left; pa_mainloop_prepare takes microseconds, so 1.5 s
  // left passes as 1,500,000.
  if (pa_mainloop_prepare(mainloop_, static_cast<int>(timeout.count())) < 0) return false;
  if (pa_mainloop_poll(mainloop_) < 0) return false;
  return pa_mainloop_dispatch(mainloop_) >= 0;
}

bool PulseSession::context_alive() const { return PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); }

Status PulseSession::run_until(const std::function<bool()>& done, PulseDeadline deadline) {
  while (!done()) {
    int64_t left = micros_until(deadline);
    if (left == 0) return Err("the sound server did not answer in time");
    if (!iterate(std::chrono::microseconds(left))) return Err("the PulseAudio main loop failed");
    // done() is asked again because a context that closed may have delivered the awaited answer in
    // this same round.
    if (!context_alive() && !done()) return Err(error_text());
  }
  return Ok();
}

std::string PulseSession::error_text() const {
  if (!context_) return "no PulseAudio context";
  return pa_strerror(pa_context_errno(context_));
}

bool context_settled(pa_context* context) {
  auto st = pa_context_get_state(context);
  // Settled means ready, or in a state that can no longer become ready, such as failed or
  // terminated.
  return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
}

bool stream_settled(pa_stream* stream) {
  auto st = pa_stream_get_state(stream);
  return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
}

bool connect_record_stream(pa_stream* stream, const std::string& source, const pa_sample_spec& spec,
                           std::chrono::milliseconds fragment) {
  const auto fragment_usec = static_cast<pa_usec_t>(std::chrono::microseconds(fragment).count());
  pa_buffer_attr attr{};
  // (uint32_t)-1 leaves these values to the server; only fragsize is chosen, the size in which a
  // record stream delivers.
  attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
  // For example, a 20 ms fragment of 48 kHz stereo float32 is 48,000 × 0.02 × 8 = 7,680 bytes.
  attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(fragment_usec, &spec));
  auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_START_CORKED);
  return pa_stream_connect_record(stream, source.c_str(), &attr, flags) >= 0;
}

Result<PulseServerInfo> query_server_info(PulseSession& session, PulseDeadline deadline) {
  struct State {
    PulseServerInfo info;
    bool done = false;
  } state;
  auto cb = [](pa_context*, const pa_server_info* i, void* ud) {
    run_guarded([&] {
      auto* s = static_cast<State*>(ud);
      if (i && i->default_sink_name) s->info.default_sink = i->default_sink_name;
      if (i && i->default_source_name) s->info.default_source = i->default_source_name;
      // The server-info callback runs once; a null info leaves both names empty.
      s->done = true;
    });
  };
  pa_operation* op = pa_context_get_server_info(session.context(), cb, &state);
  if (auto st = finish_operation(session, op, deadline); !st) return std::unexpected(st.error());
  return state.info;
}

Result<std::vector<PulseSourceInfo>> query_sources(PulseSession& session, PulseDeadline deadline) {
  struct State {
    std::vector<PulseSourceInfo> sources;
    bool done = false;
    bool failed = false;
  } state;
  auto cb = [](pa_context*, const pa_source_info* i, int eol, void* ud) {
    guarded_info<State, pa_source_info>(
        static_cast<State*>(ud), i, eol, [](State& s, const pa_source_info& info) {
          PulseSourceInfo entry;
          entry.name = info.name ? info.name : "";
          // A source without a description is shown by its name.
          entry.description = info.description ? info.description : entry.name;
          // A source that monitors a sink carries that sink's index; a true input carries
          // PA_INVALID_INDEX.
          entry.is_monitor = info.monitor_of_sink != PA_INVALID_INDEX;
          entry.spec = info.sample_spec;
          s.sources.push_back(std::move(entry));
        });
  };
  pa_operation* op = pa_context_get_source_info_list(session.context(), cb, &state);
  if (auto st = finish_operation(session, op, deadline); !st) return std::unexpected(st.error());
  if (state.failed) return Err(session.error_text());
  return state.sources;
}

Result<PulseSinkInfo> query_sink(PulseSession& session, const std::string& name, PulseDeadline deadline) {
  struct State {
    std::optional<PulseSinkInfo> sink;
    bool done = false;
    bool failed = false;
  } state;
  auto cb = [](pa_context*, const pa_sink_info* i, int eol, void* ud) {
    guarded_info<State, pa_sink_info>(
        static_cast<State*>(ud), i, eol, [](State& s, const pa_sink_info& info) {
          PulseSinkInfo entry;
          entry.name = info.name ? info.name : "";
          entry.monitor_source = info.monitor_source_name ? info.monitor_source_name : "";
          entry.spec = info.sample_spec;
          s.sink = std::move(entry);
        });
  };
  pa_operation* op = pa_context_get_sink_info_by_name(session.context(), name.c_str(), cb, &state);
  if (auto st = finish_operation(session, op, deadline); !st) return std::unexpected(st.error());
  // An unknown sink name ends here as a failed or empty answer, and either gives the context's
  // error text.
  if (state.failed || !state.sink) return Err(session.error_text());
  return *state.sink;
}

}  // namespace galvorue
