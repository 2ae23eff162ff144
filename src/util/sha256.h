/*
 * Declares SHA-256 over a byte view (32 raw bytes) and a byte-to-text formatter.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace galvorue {

std::array<uint8_t, 32> sha256(std::string_view bytes);
std::string to_hex_lower(const uint8_t* data, size_t size);

}  // namespace galvorue
