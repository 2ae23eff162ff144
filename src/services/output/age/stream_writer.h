// The age v1 payload: a random nonce, then STREAM chunks of 64 KiB sealed with ChaCha20-Poly1305.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/output/age/output_file.h"
#include "services/output/age/secret.h"
#include "util/result.h"

namespace galvorue::age {

inline constexpr size_t kChunkSize = 64 * 1024;
inline constexpr size_t kPayloadNonceSize = 16;

// Writes the header at once, then encrypts whatever it is given, chunk by chunk.
//
// A write either takes all of its bytes into the stream (Ok) or none of them (an error), so the
// plain text never holds a torn piece of a caller's write. A sealed chunk that the file refuses is
// kept and written first at the next write or at finish: it is never sealed again under the same
// nonce, and the chunks after it stay in order. Only a single write larger than what one held chunk
// plus one plain-text buffer can absorb can fail after taking some of its bytes; the writer then
// gives up and refuses further data.
class StreamWriter {
 public:
  // Fails with the I/O error's text when the header cannot be written.
  static Result<std::unique_ptr<StreamWriter>> start(std::unique_ptr<OutputFile> file,
                                                     std::string_view header, const FileKey& file_key);
  ~StreamWriter();
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  Status write(std::span<const uint8_t> bytes);

  // The writes from here on end the stream: the file may use the space it kept back for them.
  void begin_end() { file_->begin_end(); }

  // Seals what is held (possibly nothing) as the last chunk, flushes and closes the file, and wipes
  // the keys and the plain text; the first failure is returned. A second call does nothing.
  Status finish();

 private:
  explicit StreamWriter(std::unique_ptr<OutputFile> file);
  Status seal_held_chunk(bool last);
  Status write_sealed();
  std::string refusal() const;

  std::unique_ptr<OutputFile> file_;
  Key32 payload_key_;
  uint64_t counter_ = 0;
  std::unique_ptr<std::array<uint8_t, kChunkSize>> plain_;
  size_t plain_fill_ = 0;
  std::vector<uint8_t> sealed_;  // a sealed chunk; only its unwritten tail remains
  size_t sealed_written_ = 0;
  std::optional<std::string> gave_up_;
  bool finished_ = false;
};

}  // namespace galvorue::age
