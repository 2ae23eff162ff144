/*
 * Serves the front-end files embedded in the executable. AssetTable finds a key by exact, linear
 * comparison and decodes its brotli stream on each request. brotli_decompress_exact accepts a
 * stream only when it decodes completely and no input is left over. The table also builds the
 * Content-Security-Policy, and asset_content_type picks the content type sent with each file.
 */
#include "desktop/asset_table.h"

#include <brotli/decode.h>

#include <memory>

namespace galvorue {

std::optional<std::string> brotli_decompress_exact(std::span<const uint8_t> stream) {
  // The decoder state is owned by unique_ptr, so every return path destroys it.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string out;
  size_t available_in = stream.size();
  const uint8_t* next_in = stream.data();
  uint8_t buffer[16384];
  for (;;) {
    size_t available_out = sizeof(buffer);
    uint8_t* next_out = buffer;
    BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                               &available_out, &next_out, nullptr);
    // Appends whatever this pass produced before judging the result, because a pass that filled
    // the buffer still returned output.
    out.append(reinterpret_cast<const char*>(buffer), sizeof(buffer) - available_out);
    // The 16 KiB buffer was full; the loop runs again to drain more output from the same input
    // position.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // Success needs both the end of the stream and every input byte consumed.
    if (result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0) return out;
    return std::nullopt;  // damaged, cut short, or trailing bytes
  }
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  for (const auto& entry : entries_) {
    // The first entry with the key is used; a damaged stream gives nothing rather than a later
    // entry with the same key.
    if (entry.key == key) return brotli_decompress_exact({entry.data, entry.size});
  }
  return std::nullopt;
}

std::vector<std::string_view> AssetTable::keys() const {
  std::vector<std::string_view> keys;
  for (const auto& entry : entries_) keys.push_back(entry.key);
  return keys;
}

std::string AssetTable::content_security_policy() const {
  std::string scripts = "'self'";
  // Without a hash only same-origin scripts run; with one, a script matching that hash is also
  // allowed.
  if (!script_hash_.empty()) scripts += " " + std::string(script_hash_);
  return "default-src 'none'; script-src " + scripts +
         "; style-src 'self'; img-src 'self' data:; font-src 'self'; connect-src 'none'; object-src 'none'; "
         "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

std::string_view asset_content_type(std::string_view key) {
  // Only exact lower-case suffixes match, so ".HTML", or a key with no extension, gets
  // application/octet-stream.
  auto ends_with = [&](std::string_view ext) { return key.ends_with(ext); };
  if (ends_with(".html")) return "text/html; charset=utf-8";
  if (ends_with(".js")) return "text/javascript";
  if (ends_with(".css")) return "text/css";
  if (ends_with(".png")) return "image/png";
  if (ends_with(".svg")) return "image/svg+xml";
  if (ends_with(".json")) return "application/json";
  return "application/octet-stream";
}

}  // namespace galvorue
