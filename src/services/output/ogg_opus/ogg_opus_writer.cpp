/*
 * Builds an Ogg Opus stream. create checks the rate and channel count, makes a VOIP encoder, takes
 * its lookahead as pre-skip, and writes the two header packets through the page writer.
 * write_frame encodes into a fixed 4000-byte buffer and keeps the new packet back while handing
 * the previous one on, so the newest packet can be flagged as the last. finish adds silence when
 * needed, writes the held packet as end of stream, finishes the output, and drops the page writer
 * and encoder.
 */
#include "services/output/ogg_opus/ogg_opus_writer.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "services/output/ogg_opus/opus_headers.h"

namespace galvorue {
namespace {

bool is_opus_rate(uint32_t rate) {
  return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000;
}

}  // namespace

uint32_t ogg_serial_from_clock() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  // A negative count, meaning a clock before the epoch, gives 0; otherwise the low 32 bits are
  // kept, so 0x123456789 ns becomes 0x23456789.
  return ns < 0 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(ns) & 0xffffffffu);
}

OggOpusWriter::OggOpusWriter(OggPageWriter pages, Encoder encoder, uint32_t serial, uint16_t pre_skip,
                             uint32_t sample_rate, uint8_t channels)
    : pages_(std::move(pages)),
      encoder_(std::move(encoder)),
      packet_buf_(std::make_unique<std::array<uint8_t, 4000>>()),
      serial_(serial),
      pre_skip_(pre_skip),
      sample_rate_(sample_rate),
      channels_(channels) {}

Result<OggOpusWriter> OggOpusWriter::create(EncryptedOutput output, uint32_t sample_rate, uint8_t channels,
                                            int32_t bitrate) {
  uint32_t serial = ogg_serial_from_clock();
  // The output moves into the page writer before validation, so every early return below destroys
  // it along with pages.
  OggPageWriter pages(std::move(output), serial);
  if (!is_opus_rate(sample_rate)) return Err("Unsupported Opus sample rate: " + std::to_string(sample_rate));
  if (channels != 1 && channels != 2) return Err("Unsupported Opus channels: " + std::to_string(channels));

  int err = OPUS_OK;
  Encoder encoder(
      opus_encoder_create(static_cast<opus_int32>(sample_rate), channels, OPUS_APPLICATION_VOIP, &err));
  if (err != OPUS_OK || !encoder) return Err("Opus encoder init failed", opus_strerror(err));
  if (int rc = opus_encoder_ctl(encoder.get(), OPUS_SET_BITRATE(bitrate)); rc != OPUS_OK)
    return Err("Opus set bitrate failed", opus_strerror(rc));
  opus_int32 lookahead = 0;
  uint16_t pre_skip = 0;
  // A failed lookahead query leaves pre-skip at 0; a value above 65535 is clamped to fit the
  // 16-bit header field.
  if (opus_encoder_ctl(encoder.get(), OPUS_GET_LOOKAHEAD(&lookahead)) == OPUS_OK)
    pre_skip = static_cast<uint16_t>(std::clamp<opus_int32>(lookahead, 0, 65535));

  if (auto s = pages.write_header_packet(opus_head(channels, pre_skip, sample_rate)); !s)
    return Err("Failed writing OpusHead", s.error());
  if (auto s = pages.write_header_packet(opus_tags()); !s) return Err("Failed writing OpusTags", s.error());
  return OggOpusWriter(std::move(pages), std::move(encoder), serial, pre_skip, sample_rate, channels);
}

Status OggOpusWriter::write_frame(std::span<const float> samples) {
  if (!pages_) return Err("Failed writing Opus packet", "AGE writer already finished");
  // Samples per channel: 1920 interleaved floats in stereo give 960; a leftover odd sample is
  // dropped by the division.
  int frame = static_cast<int>(samples.size() / channels_);
  opus_int32 len = opus_encode_float(encoder_.get(), samples.data(), frame, packet_buf_->data(),
                                     static_cast<opus_int32>(packet_buf_->size()));
  if (len < 0) return Err("Opus encode failed", opus_strerror(len));
  granule_ += static_cast<uint64_t>(frame);
  // Handed to the stream even when its page could not be written: the page writer keeps it.
  Status passed = pass_held_packet();
  held_packet_.assign(packet_buf_->data(), packet_buf_->data() + len);
  held_granule_ = granule_;
  // granule_ has already advanced, so a failed hand-off still counts this frame.
  if (!passed) return Err("Failed writing Opus packet", passed.error());
  return Ok();
}

Status OggOpusWriter::pass_held_packet() {
  if (held_packet_.empty()) return Ok();
  return pages_->write_packet(held_packet_, held_granule_);
}

Status OggOpusWriter::write_silent_frame() {
  // sample_rate_/50 is 20 ms per channel, for example 960 at 48 kHz; multiplied by channels_ for
  // interleaving.
  return write_frame(std::vector<float>(static_cast<size_t>(sample_rate_ / 50) * channels_, 0.0f));
}

Status OggOpusWriter::finish() && {
  if (!pages_) return Ok();
  pages_->output().begin_end();
  // Decoders refuse a stream that holds no audio past the pre-skip, as one stopped before its
  // first frame would: a frame of silence keeps it a valid, silent recording.
  Status silence = granule_ > pre_skip_ ? Ok() : write_silent_frame();
  // The held packet carries the end-of-stream flag at its own granule; it is empty only when no
  // frame was ever encoded successfully.
  Status end_of_stream = pages_->write_last_packet(held_packet_, held_granule_);
  held_packet_.clear();
  // An end-of-stream error takes precedence; a silence error surfaces only when the last packet
  // itself was written.
  if (end_of_stream && !silence) end_of_stream = std::move(silence);
  Status completed = pages_->output().finish();
  // An empty pages_ marks the writer finished: a second finish returns Ok and write_frame refuses.
  pages_.reset();
  encoder_.reset();
  if (!end_of_stream) return Err("Failed writing the end of the Opus stream", end_of_stream.error());
  if (!completed) return Err("Failed completing the encrypted recording", completed.error());
  return Ok();
}

}  // namespace galvorue
