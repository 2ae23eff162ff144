// Encodes 20 ms frames of float samples with Opus and writes them as an Ogg Opus stream into an
// encrypted output.
#pragma once

#include <opus/opus.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "services/output/age/encrypted_output.h"
#include "services/output/ogg_opus/ogg_page_writer.h"
#include "util/result.h"

namespace galvorue {

// Destroying a writer without finish() completes the age stream and closes the file, but writes no
// end-of-stream page: the audio of the page not yet written is lost.
class OggOpusWriter {
 public:
  // Writes the OpusHead and OpusTags pages. On an error the output has been finished and closed.
  static Result<OggOpusWriter> create(EncryptedOutput output, uint32_t sample_rate, uint8_t channels,
                                      int32_t bitrate);

  // Interleaved samples, the same count per channel (960 for a 20 ms frame at 48 kHz).
  // The writer stays usable after an error.
  Status write_frame(std::span<const float> samples);

  // The empty end-of-stream packet at the final granule position, then the output is finished, even
  // when a write fails. A stream without a frame first gets one 20 ms frame of silence.
  // Callers that only need the file completed may ignore the outcome; the recorder reports it.
  Status finish() &&;

  uint64_t granule() const { return granule_; }
  uint16_t pre_skip() const { return pre_skip_; }
  uint32_t serial() const { return serial_; }

 private:
  struct EncoderDestroy {
    void operator()(OpusEncoder* e) const { opus_encoder_destroy(e); }
  };
  using Encoder = std::unique_ptr<OpusEncoder, EncoderDestroy>;

  OggOpusWriter(OggPageWriter pages, Encoder encoder, uint32_t serial, uint16_t pre_skip,
                uint32_t sample_rate, uint8_t channels);

  Status write_silent_frame();
  Status pass_held_packet();

  std::optional<OggPageWriter> pages_;
  Encoder encoder_;
  uint64_t granule_ = 0;
  std::unique_ptr<std::array<uint8_t, 4000>> packet_buf_;
  // The newest packet waits here until the next one comes, so the stream ends with it marked
  // as its last instead of with an empty packet, which decoders warn about (and which would
  // stand alone on the last page when the page before it had just filled).
  std::vector<uint8_t> held_packet_;
  uint64_t held_granule_ = 0;
  uint32_t serial_;
  uint16_t pre_skip_;
  uint32_t sample_rate_;
  uint8_t channels_;
};

// The low 32 bits of the wall clock in nanoseconds since the Unix epoch; 0 before the epoch.
uint32_t ogg_serial_from_clock();

}  // namespace galvorue
