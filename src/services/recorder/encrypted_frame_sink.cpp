/*
 * Builds the recording output as a chain. First comes an age-encrypted output on the given
 * descriptor. An Ogg Opus writer at fixed 48 kHz mono, 16 kbit/s wraps it, and a FrameSink wraps
 * the writer. Each failing step returns its own error prefix. Checking a recipient only parses it
 * and opens nothing.
 */
#include "services/recorder/encrypted_frame_sink.h"

#include <unistd.h>

#include <optional>

#include "services/output/age/encrypted_output.h"
#include "services/output/age/recipient.h"
#include "services/output/ogg_opus/ogg_opus_writer.h"

namespace galvorue {
namespace {

constexpr uint32_t kRecordingRate = 48000;
constexpr uint8_t kRecordingChannels = 1;
constexpr int32_t kRecordingBitrate = 16000;

class EncryptedFrameSink final : public FrameSink {
 public:
  explicit EncryptedFrameSink(OggOpusWriter writer) : writer_(std::move(writer)) {}
  Status write_frame(std::span<const float> samples) override { return writer_->write_frame(samples); }
  Status finish() override {
    // A second finish returns Ok, because the first one reset the writer.
    if (!writer_) return Ok();
    // finish is called on an rvalue and consumes the writer, so the optional is reset whatever the
    // result is.
    Status finished = std::move(*writer_).finish();
    writer_.reset();
    return finished;
  }

 private:
  std::optional<OggOpusWriter> writer_;
};

}  // namespace

Result<std::unique_ptr<FrameSink>> open_encrypted_frame_sink(int fd, const std::string& recipient) {
  auto output = create_encrypted_output(fd, recipient);
  if (!output) return Err("Failed to init AGE encryption", output.error());
  auto writer =
      OggOpusWriter::create(std::move(*output), kRecordingRate, kRecordingChannels, kRecordingBitrate);
  if (!writer) return Err("Failed to create encrypted Ogg Opus stream", writer.error());
  // The sink owns the writer, which in turn owns the encrypted output on fd.
  return std::unique_ptr<FrameSink>(new EncryptedFrameSink(std::move(*writer)));
}

Status check_age_recipient(std::string_view recipient) {
  auto key = age::parse_x25519_recipient(recipient);
  if (!key) return std::unexpected(key.error());
  return Ok();
}

}  // namespace galvorue
