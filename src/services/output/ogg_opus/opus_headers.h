// The two Ogg Opus header packets (identification and comment header).
#pragma once

#include <cstdint>
#include <vector>

namespace galvorue {

// OpusHead: version 1, channel count, pre-skip, input rate, gain 0, mapping family 0 (19 bytes).
std::vector<uint8_t> opus_head(uint8_t channels, uint16_t pre_skip, uint32_t input_rate);

// OpusTags: vendor "galvorue-app", no user comments (28 bytes).
std::vector<uint8_t> opus_tags();

}  // namespace galvorue
