// Recipient texts (age1… Bech32) as set by a packager or the environment.
#include "services/output/age/recipient.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/output/age/bech32.h"

using namespace galvorue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto decoded = age::bech32_decode(text)) (void)age::bech32_bytes(decoded->groups);
  (void)age::parse_x25519_recipient(text);
  return 0;
}
