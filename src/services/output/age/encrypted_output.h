// The recording file's byte sink: everything written is age-encrypted to one X25519 recipient.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "services/output/age/output_file.h"
#include "util/result.h"

namespace galvorue {

namespace age {
class StreamWriter;
}

class EncryptedOutput {
 public:
  explicit EncryptedOutput(std::unique_ptr<age::StreamWriter> writer);
  EncryptedOutput(EncryptedOutput&& other) noexcept;
  EncryptedOutput& operator=(EncryptedOutput&& other) noexcept;
  EncryptedOutput(const EncryptedOutput&) = delete;
  EncryptedOutput& operator=(const EncryptedOutput&) = delete;
  ~EncryptedOutput();

  // Takes all of the bytes, or none of them and returns the error. After finish:
  // "AGE writer already finished".
  Status write(std::span<const uint8_t> bytes);

  // The writes from here on end the stream (see age::OutputFile::begin_end); finish() implies it.
  void begin_end();

  // Writes the last chunk, flushes the file to disk and closes it. Errors are ignored; idempotent.
  Status finish();

 private:
  std::unique_ptr<age::StreamWriter> writer_;
};

// Takes ownership of an open, writable file descriptor (closed on every failure path) and writes
// the age header to it at once.
Result<EncryptedOutput> create_encrypted_output(int fd, std::string_view recipient);

// The same over any output file (tests put a failing file here).
Result<EncryptedOutput> create_encrypted_output(std::unique_ptr<age::OutputFile> file,
                                                std::string_view recipient);

}  // namespace galvorue
