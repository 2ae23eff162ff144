/*
 * Implements the loopback backend on PulseAudio's threaded main loop. Setup runs in a fixed order.
 * open_default_output connects a temporary session and finds the default sink, and mix_format
 * reads that sink's spec and monitor. initialize_loopback then drops the session and opens a
 * record stream on the monitor through the shared capture connection. From then on, the loop
 * thread's read callback copies fragments into a bounded queue under packets_mutex_, and the
 * capture thread drains it through wait, next_packet_size, get_buffer and release_buffer, holding
 * one packet in current_. A stream failure sets ended_ once, and the reader sees it only after the
 * queue empties.
 */
#include "services/system_audio/pulse/pulse_loopback_backend.h"

#include "util/panic.h"

namespace galvorue {
namespace {

// The result reads "<step> failed" with the detail attached, for example "GetMixFormat failed"
// with "the output device has no monitor".
std::unexpected<std::string> step_failed(std::string_view step, std::string_view detail) {
  return Err(std::string(step) + " failed", detail);
}

// The sink's format as a wave header. A format the loopback cannot read as it is
// (24-bit, 8-bit, foreign endianness) is opened as float and converted by the server,
// rather than recorded as silence.
MixFormatDesc mix_format_of(const pa_sample_spec& spec) {
  MixFormatDesc d;
  d.channels = spec.channels;
  d.sample_rate = spec.rate;
  switch (spec.format) {
    case PA_SAMPLE_S16NE:
      d.format_tag = kWaveFormatPcm, d.bits_per_sample = 16;
      break;
    case PA_SAMPLE_S32NE:
      d.format_tag = kWaveFormatPcm, d.bits_per_sample = 32;
      break;
    default:
      d.format_tag = kWaveFormatIeeeFloat, d.bits_per_sample = 32;
      break;
  }
  return d;
}

// Inverse of mix_format_of: anything other than 16- or 32-bit PCM asks the server for native
// float32. The stream therefore always carries one of the kinds parse_mix_format accepts.
pa_sample_format_t pulse_format_of(const MixFormatDesc& d) {
  if (d.format_tag == kWaveFormatPcm && d.bits_per_sample == 16) return PA_SAMPLE_S16NE;
  if (d.format_tag == kWaveFormatPcm && d.bits_per_sample == 32) return PA_SAMPLE_S32NE;
  return PA_SAMPLE_FLOAT32NE;
}

}  // namespace

std::unique_ptr<LoopbackBackend> make_pulse_loopback_backend() {
  return std::make_unique<PulseLoopbackBackend>();
}

PulseLoopbackBackend::~PulseLoopbackBackend() { stop(); }

Result<std::string> PulseLoopbackBackend::open_default_output() {
  // One deadline covers both the connect and the server query, so together they wait at most one
  // query timeout.
  auto deadline = pulse_deadline_in(pulse_timeouts().query);
  auto session = PulseSession::connect("GalvoRue system audio", deadline);
  if (!session) return step_failed("PulseAudio connect", session.error());
  // The session stays for mix_format's sink query, which dereferences it. mix_format must
  // therefore follow a successful open_default_output.
  setup_session_ = std::move(*session);
  auto server = query_server_info(*setup_session_, deadline);
  if (!server) return step_failed("GetDefaultSink", server.error());
  if (server->default_sink.empty()) return step_failed("GetDefaultSink", "no default output device");
  sink_name_ = server->default_sink;
  return sink_name_;
}

Result<MixFormatDesc> PulseLoopbackBackend::mix_format() {
  auto sink = query_sink(*setup_session_, sink_name_, pulse_deadline_in(pulse_timeouts().query));
  if (!sink) return step_failed("GetMixFormat", sink.error());
  if (sink->monitor_source.empty()) return step_failed("GetMixFormat", "the output device has no monitor");
  // The monitor name is kept for initialize_loopback, which records from it after the setup
  // session is gone.
  monitor_name_ = sink->monitor_source;
  return mix_format_of(sink->spec);
}

Status PulseLoopbackBackend::initialize_loopback(const MixFormatDesc& format) {
  constexpr std::string_view kStep = "Initialize(monitor stream)";
  // The setup session is released here, so after this point error_text reads the capture
  // connection instead.
  setup_session_.reset();
  pa_sample_spec spec{pulse_format_of(format), format.sample_rate, static_cast<uint8_t>(format.channels)};
  if (!pa_sample_spec_valid(&spec)) return step_failed(kStep, "invalid sample specification");
  // take_readable divides fragment sizes by this value; stereo float32, for example, gives 8 bytes
  // per frame.
  frame_bytes_ = pa_frame_size(&spec);
  auto connection = PulseCaptureConnection::acquire();
  if (!connection) return step_failed(kStep, connection.error());
  connection_ = std::move(*connection);
  // Creating the stream, installing callbacks and connecting all happen under the loop lock, held
  // until return.
  PulseLoopLock lock(*connection_);
  stream_ = pa_stream_new(connection_->context(), "GalvoRue system audio", &spec, nullptr);
  if (!stream_) return step_failed(kStep, error_text());
  // `this` is the callback userdata, which is why stop clears both callbacks before the stream is
  // released.
  pa_stream_set_state_callback(stream_, &PulseLoopbackBackend::on_stream_state, this);
  pa_stream_set_read_callback(stream_, &PulseLoopbackBackend::on_read, this);
  if (!connect_record_stream(stream_, monitor_name_, spec, kLoopbackFragment))
    return step_failed(kStep, error_text());
  pa_stream* s = stream_;
  // on_stream_state signals the loop on every state change, which wakes this wait to recheck
  // whether the stream has settled.
  if (!connection_->wait_locked([s] { return stream_settled(s); }))
    return step_failed(kStep, "the sound server did not answer in time");
  // A stream that settled in any state other than ready has failed, and the server's error text
  // explains why.
  if (pa_stream_get_state(s) != PA_STREAM_READY) return step_failed(kStep, error_text());
  return Ok();
}

Status PulseLoopbackBackend::start() {
  PulseLoopLock lock(*connection_);
  if (auto started = uncork_locked(*connection_, stream_); !started)
    return step_failed("Start", started.error());
  return Ok();
}

// Blocks until the loop thread hands over a packet or the stream ends, never polling.
LoopbackWait PulseLoopbackBackend::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(packets_mutex_);
  // The predicate is rechecked on every wake, so spurious wakeups do not return early.
  bool woke = packets_ready_.wait_for(lock, timeout, [this] { return !packets_.empty() || ended_; });
  if (!woke) return LoopbackWait::kTimeout;
  // Queued packets win over ended_, so packets that arrived before a failure are still read before
  // kFailed.
  return packets_.empty() ? LoopbackWait::kFailed : LoopbackWait::kSignalled;
}

Result<uint32_t> PulseLoopbackBackend::next_packet_size() {
  // An unreleased packet is reported again, so repeated calls do not advance the queue.
  if (current_) return current_->frames;
  std::lock_guard lock(packets_mutex_);
  if (packets_.empty()) {
    // The end reason surfaces only once the queue is empty; 0 means no packet yet.
    if (ended_) return Err(end_reason_);
    return 0u;
  }
  current_ = std::move(packets_.front());
  packets_.pop_front();
  // Bytes leave the count when a packet is taken, so the cap in queue counts only waiting packets.
  queued_bytes_ -= current_->bytes.size();
  return current_->frames;
}

Result<LoopbackPacket> PulseLoopbackBackend::get_buffer() {
  if (!current_) return step_failed("GetBuffer", "no packet is pending");
  // A hole in the server's buffer has no bytes: silence, as the capture reads it.
  const void* data = current_->bytes.empty() ? nullptr : current_->bytes.data();
  return LoopbackPacket{data, current_->frames, 0};
}

// The frame count is ignored; the whole current packet is released.
Status PulseLoopbackBackend::release_buffer(uint32_t) {
  if (!current_) return step_failed("ReleaseBuffer", "no packet is pending");
  current_.reset();
  return Ok();
}

void PulseLoopbackBackend::stop() {
  if (stream_) {
    // The callbacks are detached under the loop lock before disconnect, so the loop thread cannot
    // call into this object after the stream is released.
    PulseLoopLock lock(*connection_);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  current_.reset();
  // The connection is dropped only after the stream, because unlocking the stream needs it.
  connection_.reset();
  setup_session_.reset();
}

std::string PulseLoopbackBackend::error_text() const {
  if (connection_) return connection_->error_text();
  return setup_session_ ? setup_session_->error_text() : std::string("not connected");
}

// Loop thread, lock held. The packet is copied out here, so the capture thread never needs
// the loop's lock (nor wakes only to wait for it) and never reads a block the server's
// connection could take away.
void PulseLoopbackBackend::take_readable() {
  // Drains every readable fragment per callback, not just one.
  while (pa_stream_readable_size(stream_) > 0) {
    const void* data = nullptr;
    size_t nbytes = 0;
    // The reason is kept in end_reason_, which next_packet_size returns once the queue is empty.
    if (pa_stream_peek(stream_, &data, &nbytes) < 0) return end("GetBuffer failed: " + error_text());
    // Zero bytes means nothing is buffered; PulseAudio requires no drop in that case.
    if (nbytes == 0) return;
    // Fragments shorter than a frame are dropped unqueued. Partial trailing frames are cut: 1000
    // bytes at 8 per frame gives 125 frames.
    if (nbytes >= frame_bytes_) {
      Packet packet;
      packet.frames = static_cast<uint32_t>(nbytes / frame_bytes_);
      // Null data with a nonzero size is a hole: the bytes stay empty while frames still counts
      // its length.
      if (data)
        packet.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + nbytes);
      queue(std::move(packet));
    }
    // Every peek that returned data, holes and short fragments included, is dropped to advance the
    // read.
    pa_stream_drop(stream_);
  }
}

void PulseLoopbackBackend::queue(Packet packet) {
  {
    std::lock_guard lock(packets_mutex_);
    queued_bytes_ += packet.bytes.size();
    packets_.push_back(std::move(packet));
    // A capture thread that stopped reading must not grow memory for the whole recording.
    while (queued_bytes_ > kMaxQueuedBytes && packets_.size() > 1) {
      queued_bytes_ -= packets_.front().bytes.size();
      packets_.pop_front();
    }
  }
  packets_ready_.notify_one();
}

void PulseLoopbackBackend::end(std::string reason) {
  {
    std::lock_guard lock(packets_mutex_);
    // Only the first reason is kept.
    if (ended_) return;
    ended_ = true;
    end_reason_ = std::move(reason);
  }
  packets_ready_.notify_one();
}

void PulseLoopbackBackend::on_stream_state(pa_stream* s, void* ud) {
  auto* self = static_cast<PulseLoopbackBackend*>(ud);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
    run_guarded([self] { self->end("GetNextPacketSize failed: " + self->error_text()); });
  // The loop is signalled on every state, not only on failure, because initialize_loopback waits
  // on it.
  pa_threaded_mainloop_signal(self->connection_->loop(), 0);
}

void PulseLoopbackBackend::on_read(pa_stream*, size_t, void* ud) {
  auto* self = static_cast<PulseLoopbackBackend*>(ud);
  run_guarded([self] { self->take_readable(); });
}

}  // namespace galvorue
