// The unit in which both capture sources hand audio to the recorder.
#pragma once

#include <cstdint>
#include <vector>

#include "util/threads.h"

namespace galvorue {

struct AudioChunk {
  std::vector<float> samples;  // mono
  uint32_t sample_rate = 0;
  uint16_t channels = 1;  // always 1
};

using ChunkChannel = Channel<AudioChunk>;

}  // namespace galvorue
