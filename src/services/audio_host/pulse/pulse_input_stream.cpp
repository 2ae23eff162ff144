/*
 * Builds a record stream on the shared capture connection and passes its data to the recorder.
 * build acquires the connection, connect_stream creates the stream corked and waits until it is
 * ready, and start uncorks it. The state and read callbacks run on the loop thread. The read
 * callback hands on sample counts rather than bytes, and a failure reaches on_error once per
 * distinct text, and only after build has succeeded.
 */
#include "services/audio_host/pulse/pulse_input_stream.h"

#include <optional>

#include "services/audio_host/pulse/pulse_session.h"
#include "util/panic.h"

namespace galvorue {
namespace {

// The server is asked only for these four formats; any other gives connect_stream's
// unsupported-format error.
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

}  // namespace

PulseInputStream::PulseInputStream(std::shared_ptr<PulseCaptureConnection> connection,
                                   InputDataCallback on_data, InputErrorCallback on_error)
    : connection_(std::move(connection)), on_data_(std::move(on_data)), on_error_(std::move(on_error)) {}

Result<std::unique_ptr<InputStream>> PulseInputStream::build(const std::string& source,
                                                             const InputConfig& config,
                                                             InputDataCallback on_data,
                                                             InputErrorCallback on_error) {
  auto connection = PulseCaptureConnection::acquire();
  if (!connection) return std::unexpected(connection.error());
  std::unique_ptr<PulseInputStream> s(
      new PulseInputStream(std::move(*connection), std::move(on_data), std::move(on_error)));
  if (auto st = s->connect_stream(source, config); !st) return std::unexpected(st.error());
  // Set only once the stream is ready, so failures during set-up come back from build rather than
  // through on_error.
  s->live_ = true;
  return std::unique_ptr<InputStream>(std::move(s));
}

Status PulseInputStream::connect_stream(const std::string& source, const InputConfig& config) {
  auto format = pulse_format_of(config.format);
  if (!format)
    return Err("sample format " + std::string(sample_format_name(config.format)) + " is not supported");
  // pa_sample_spec_valid below rejects, for example, zero channels or a zero rate.
  pa_sample_spec spec{*format, config.sample_rate, static_cast<uint8_t>(config.channels)};
  if (!pa_sample_spec_valid(&spec)) return Err("invalid sample specification");
  // Bytes in one sample of one channel, 4 for float32; on_read divides by it, so 4096 bytes of
  // float32 reach the callback as 1024 samples.
  sample_bytes_ = pa_sample_size(&spec);

  PulseLoopLock lock(*connection_);
  stream_ = pa_stream_new(connection_->context(), "GalvoRue mic", &spec, nullptr);
  if (!stream_) return Err(connection_->error_text());
  pa_stream_set_state_callback(stream_, &PulseInputStream::on_stream_state, this);
  pa_stream_set_read_callback(stream_, &PulseInputStream::on_read, this);
  // connect_record_stream starts the stream corked, so no data arrives until start().
  if (!connect_record_stream(stream_, source, spec, kMicFragment)) return Err(connection_->error_text());
  pa_stream* stream = stream_;
  if (!connection_->wait_locked([stream] { return stream_settled(stream); }))
    return Err("the sound server did not answer in time");
  if (pa_stream_get_state(stream_) != PA_STREAM_READY) return Err(connection_->error_text());
  return Ok();
}

Status PulseInputStream::start() {
  PulseLoopLock lock(*connection_);
  return uncork_locked(*connection_, stream_);
}

// The loop runs on for the other streams: once the callbacks are cleared under the lock,
// none of this stream's runs again.
PulseInputStream::~PulseInputStream() {
  // A stream that failed before pa_stream_new has nothing to release.
  if (!stream_) return;
  PulseLoopLock lock(*connection_);
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
}

// Runs inside the calling callback's catch boundary, which covers making the text too.
void PulseInputStream::report_error(const std::string& text) {
  if (!live_ || !told_.is_new(text)) return;
  on_error_(text);
}

// A context the server dropped fails its streams too, so the stream's state tells both.
void PulseInputStream::on_stream_state(pa_stream* s, void* ud) {
  auto* self = static_cast<PulseInputStream*>(ud);
  if (pa_stream_get_state(s) == PA_STREAM_FAILED)
    run_guarded([self] { self->report_error(self->connection_->error_text()); });
  pa_threaded_mainloop_signal(self->connection_->loop(), 0);
}

void PulseInputStream::on_read(pa_stream* s, size_t, void* ud) {
  auto* self = static_cast<PulseInputStream*>(ud);
  // Drains all buffered data in one callback, one peek and one drop at a time.
  while (pa_stream_readable_size(s) > 0) {
    const void* data = nullptr;
    size_t nbytes = 0;
    if (pa_stream_peek(s, &data, &nbytes) < 0) {
      run_guarded([self] { self->report_error(self->connection_->error_text()); });
      return;
    }
    // Nothing buffered: leave without pa_stream_drop, which follows only a non-empty peek.
    if (nbytes == 0) return;
    // A hole comes with a null pointer and a nonzero length, and passes on as the gap the callback
    // fills with silence; it is still dropped below.
    run_guarded([&] { self->on_data_(data, nbytes / self->sample_bytes_); });
    pa_stream_drop(s);
  }
}

}  // namespace galvorue
