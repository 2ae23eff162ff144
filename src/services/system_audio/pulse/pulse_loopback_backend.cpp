#include "services/system_audio/pulse/pulse_loopback_backend.h"

#include "util/panic.h"

namespace galvorue {
namespace {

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
  auto deadline = pulse_deadline_in(kPulseQueryTimeout);
  auto session = PulseSession::connect("GalvoRue system audio", deadline);
  if (!session) return step_failed("PulseAudio connect", session.error());
  setup_session_ = std::move(*session);
  auto server = query_server_info(*setup_session_, deadline);
  if (!server) return step_failed("GetDefaultSink", server.error());
  if (server->default_sink.empty()) return step_failed("GetDefaultSink", "no default output device");
  sink_name_ = server->default_sink;
  return sink_name_;
}

Result<MixFormatDesc> PulseLoopbackBackend::mix_format() {
  auto sink = query_sink(*setup_session_, sink_name_, pulse_deadline_in(kPulseQueryTimeout));
  if (!sink) return step_failed("GetMixFormat", sink.error());
  if (sink->monitor_source.empty()) return step_failed("GetMixFormat", "the output device has no monitor");
  monitor_name_ = sink->monitor_source;
  return mix_format_of(sink->spec);
}

Status PulseLoopbackBackend::initialize_loopback(const MixFormatDesc& format) {
  constexpr std::string_view kStep = "Initialize(monitor stream)";
  setup_session_.reset();
  pa_sample_spec spec{pulse_format_of(format), format.sample_rate, static_cast<uint8_t>(format.channels)};
  if (!pa_sample_spec_valid(&spec)) return step_failed(kStep, "invalid sample specification");
  frame_bytes_ = pa_frame_size(&spec);
  auto connection = PulseCaptureConnection::acquire();
  if (!connection) return step_failed(kStep, connection.error());
  connection_ = std::move(*connection);
  PulseLoopLock lock(*connection_);
  stream_ = pa_stream_new(connection_->context(), "GalvoRue system audio", &spec, nullptr);
  if (!stream_) return step_failed(kStep, error_text());
  pa_stream_set_state_callback(stream_, &PulseLoopbackBackend::on_stream_state, this);
  pa_stream_set_read_callback(stream_, &PulseLoopbackBackend::on_read, this);
  if (!connect_record_stream(stream_, monitor_name_, spec)) return step_failed(kStep, error_text());
  pa_stream* s = stream_;
  if (!connection_->wait_locked([s] { return stream_settled(s); }))
    return step_failed(kStep, "the sound server did not answer in time");
  if (pa_stream_get_state(s) != PA_STREAM_READY) return step_failed(kStep, error_text());
  return Ok();
}

Status PulseLoopbackBackend::start() {
  PulseLoopLock lock(*connection_);
  if (auto started = uncork_locked(*connection_, stream_); !started)
    return step_failed("Start", started.error());
  return Ok();
}

// Blocks until the loop thread says data came (or the stream changed state), never polling.
LoopbackWait PulseLoopbackBackend::wait(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(signal_mutex_);
    if (!signalled_.wait_for(lock, timeout, [this] { return pending_; })) return LoopbackWait::kTimeout;
  }
  PulseLoopLock lock(*connection_);
  if (!stream_alive()) return LoopbackWait::kFailed;
  size_t readable = pa_stream_readable_size(stream_);
  if (readable == static_cast<size_t>(-1)) return LoopbackWait::kFailed;
  if (readable > 0) return LoopbackWait::kSignalled;
  clear_signal();
  return LoopbackWait::kTimeout;
}

// The loop's lock is kept from a successful peek until the packet is released: a server
// that drops the connection meanwhile must not unmap the block being read.
Result<uint32_t> PulseLoopbackBackend::next_packet_size() {
  if (peeked_) return static_cast<uint32_t>(peek_bytes_ / frame_bytes_);
  auto lock = std::make_unique<PulseLoopLock>(*connection_);
  while (true) {
    if (!stream_alive()) return step_failed("GetNextPacketSize", error_text());
    size_t readable = pa_stream_readable_size(stream_);
    if (readable == static_cast<size_t>(-1)) return step_failed("GetNextPacketSize", error_text());
    if (readable == 0) {
      clear_signal();
      return 0u;
    }
    if (pa_stream_peek(stream_, &peek_data_, &peek_bytes_) < 0) return step_failed("GetBuffer", error_text());
    if (peek_bytes_ == 0) {
      clear_signal();
      return 0u;
    }
    if (peek_bytes_ >= frame_bytes_) break;
    pa_stream_drop(stream_);
  }
  peeked_ = true;
  packet_lock_ = std::move(lock);
  return static_cast<uint32_t>(peek_bytes_ / frame_bytes_);
}

Result<LoopbackPacket> PulseLoopbackBackend::get_buffer() {
  if (!peeked_) return step_failed("GetBuffer", "no packet is pending");
  // A hole in the server's buffer comes as a null pointer: silence, as the capture reads it.
  return LoopbackPacket{peek_data_, static_cast<uint32_t>(peek_bytes_ / frame_bytes_), 0};
}

Status PulseLoopbackBackend::release_buffer(uint32_t) {
  if (!peeked_) return step_failed("ReleaseBuffer", "no packet is pending");
  peeked_ = false;
  int dropped = pa_stream_drop(stream_);
  std::string failure = dropped < 0 ? error_text() : std::string();
  packet_lock_.reset();
  if (dropped < 0) return step_failed("ReleaseBuffer", failure);
  return Ok();
}

void PulseLoopbackBackend::stop() {
  packet_lock_.reset();
  if (stream_) {
    PulseLoopLock lock(*connection_);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    peeked_ = false;
  }
  connection_.reset();
  setup_session_.reset();
}

bool PulseLoopbackBackend::stream_alive() const {
  return stream_ && PA_STREAM_IS_GOOD(pa_stream_get_state(stream_));
}

std::string PulseLoopbackBackend::error_text() const {
  if (connection_) return connection_->error_text();
  return setup_session_ ? setup_session_->error_text() : std::string("not connected");
}

void PulseLoopbackBackend::signal() {
  {
    std::lock_guard lock(signal_mutex_);
    pending_ = true;
  }
  signalled_.notify_one();
}

void PulseLoopbackBackend::clear_signal() {
  std::lock_guard lock(signal_mutex_);
  pending_ = false;
}

void PulseLoopbackBackend::on_stream_state(pa_stream*, void* ud) {
  auto* self = static_cast<PulseLoopbackBackend*>(ud);
  run_guarded([self] { self->signal(); });
  pa_threaded_mainloop_signal(self->connection_->loop(), 0);
}

void PulseLoopbackBackend::on_read(pa_stream*, size_t, void* ud) {
  auto* self = static_cast<PulseLoopbackBackend*>(ud);
  run_guarded([self] { self->signal(); });
}

}  // namespace galvorue
