// The base64 form age uses in its header: standard alphabet, no padding.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace galvorue::age {

std::string base64_unpadded(std::span<const uint8_t> bytes);

}  // namespace galvorue::age
