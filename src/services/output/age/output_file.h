// Where the encrypted bytes go: an open file descriptor, or a test double in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "util/result.h"

namespace galvorue::age {

class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Writes some of the bytes (interrupted calls retried); returns how many, possibly 0, or the I/O error
  // text.
  virtual Result<size_t> write_some(std::span<const uint8_t> bytes) = 0;
  // From here on the writes are the stream's end: they may use the space a file keeps back
  // for it (see fd_output_file).
  virtual void begin_end() {}
  // Flushes the data to the device and closes the file, reporting a failure of either.
  // Idempotent: a second call does nothing and succeeds.
  virtual Status sync_and_close() = 0;
};

// Takes ownership of `fd`; closes it when destroyed, if not closed before. Space for the
// stream's end is allocated ahead of the data where the file system can: a disk that fills
// refuses further data while the end still fits, so the file can always be completed.
std::unique_ptr<OutputFile> fd_output_file(int fd);

// Writes until `rest` is empty; on failure `rest` holds what was not written.
// A write that makes no progress fails with "failed to write whole buffer".
Status write_all(OutputFile& file, std::span<const uint8_t>& rest);

}  // namespace galvorue::age
