// Where the recorder's 20 ms frames go: the encoder and encryption on the recording file.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "util/result.h"

namespace galvorue {

class FrameSink {
 public:
  // Dropping a sink without finish() still completes the encryption, with no end-of-stream page.
  virtual ~FrameSink() = default;
  virtual Status write_frame(std::span<const float> samples) = 0;
  // End of stream, encryption completed, file closed.
  virtual Status finish() = 0;
};

// Opens the output on the reserved file (the descriptor passes in). The error is the
// whole text of the line the recorder prints.
using OutputOpener = std::function<Result<std::unique_ptr<FrameSink>>(int fd, const std::string& recipient)>;

}  // namespace galvorue
