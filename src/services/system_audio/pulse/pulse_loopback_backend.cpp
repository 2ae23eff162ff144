#include "services/system_audio/pulse/pulse_loopback_backend.h"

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
  session_ = std::move(*session);
  auto server = query_server_info(*session_, deadline);
  if (!server) return step_failed("GetDefaultSink", server.error());
  if (server->default_sink.empty()) return step_failed("GetDefaultSink", "no default output device");
  sink_name_ = server->default_sink;
  return sink_name_;
}

Result<MixFormatDesc> PulseLoopbackBackend::mix_format() {
  auto sink = query_sink(*session_, sink_name_, pulse_deadline_in(kPulseQueryTimeout));
  if (!sink) return step_failed("GetMixFormat", sink.error());
  if (sink->monitor_source.empty()) return step_failed("GetMixFormat", "the output device has no monitor");
  monitor_name_ = sink->monitor_source;
  return mix_format_of(sink->spec);
}

Status PulseLoopbackBackend::initialize_loopback(const MixFormatDesc& format) {
  constexpr std::string_view kStep = "Initialize(monitor stream)";
  pa_sample_spec spec{pulse_format_of(format), format.sample_rate, static_cast<uint8_t>(format.channels)};
  if (!pa_sample_spec_valid(&spec)) return step_failed(kStep, "invalid sample specification");
  frame_bytes_ = pa_frame_size(&spec);
  stream_ = pa_stream_new(session_->context(), "GalvoRue system audio", &spec, nullptr);
  if (!stream_) return step_failed(kStep, error_text());
  if (!connect_record_stream(stream_, monitor_name_, spec)) return step_failed(kStep, error_text());
  pa_stream* s = stream_;
  auto settled =
      session_->run_until([s] { return stream_settled(s); }, pulse_deadline_in(kPulseQueryTimeout));
  if (!settled) return step_failed(kStep, settled.error());
  if (pa_stream_get_state(s) != PA_STREAM_READY) return step_failed(kStep, error_text());
  return Ok();
}

Status PulseLoopbackBackend::start() {
  struct Corked {
    bool done = false;
    bool ok = false;
  } corked;
  auto cb = [](pa_stream*, int success, void* ud) {
    auto* c = static_cast<Corked*>(ud);
    c->ok = success != 0;
    c->done = true;
  };
  pa_operation* op = pa_stream_cork(stream_, 0, cb, &corked);
  if (!op) return step_failed("Start", error_text());
  auto settled = session_->run_until([&] { return corked.done || !stream_alive(); },
                                     pulse_deadline_in(kPulseQueryTimeout));
  if (!corked.done) pa_operation_cancel(op);
  pa_operation_unref(op);
  if (!settled) return step_failed("Start", settled.error());
  if (!corked.ok) return step_failed("Start", error_text());
  return Ok();
}

LoopbackWait PulseLoopbackBackend::wait(std::chrono::milliseconds timeout) {
  if (!stream_alive()) return LoopbackWait::kFailed;
  size_t readable = pa_stream_readable_size(stream_);
  if (readable == static_cast<size_t>(-1)) return LoopbackWait::kFailed;
  if (readable == 0) {
    if (!session_->iterate(std::chrono::duration_cast<std::chrono::microseconds>(timeout)))
      return LoopbackWait::kFailed;
    if (!stream_alive()) return LoopbackWait::kFailed;
    readable = pa_stream_readable_size(stream_);
  }
  return readable > 0 && readable != static_cast<size_t>(-1) ? LoopbackWait::kSignalled
                                                             : LoopbackWait::kTimeout;
}

Result<uint32_t> PulseLoopbackBackend::next_packet_size() {
  while (!peeked_) {
    if (!stream_alive()) return step_failed("GetNextPacketSize", error_text());
    size_t readable = pa_stream_readable_size(stream_);
    if (readable == static_cast<size_t>(-1)) return step_failed("GetNextPacketSize", error_text());
    if (readable == 0) return 0u;
    if (pa_stream_peek(stream_, &peek_data_, &peek_bytes_) < 0) return step_failed("GetBuffer", error_text());
    if (peek_bytes_ == 0) return 0u;
    if (peek_bytes_ < frame_bytes_) {
      pa_stream_drop(stream_);
      continue;
    }
    peeked_ = true;
  }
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
  if (pa_stream_drop(stream_) < 0) return step_failed("ReleaseBuffer", error_text());
  return Ok();
}

void PulseLoopbackBackend::stop() {
  if (stream_) {
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  session_.reset();
}

bool PulseLoopbackBackend::stream_alive() const {
  return stream_ && PA_STREAM_IS_GOOD(pa_stream_get_state(stream_));
}

std::string PulseLoopbackBackend::error_text() const {
  return session_ ? session_->error_text() : std::string("not connected");
}

}  // namespace galvorue
