// The front end carried inside the executable: each file of its build output as one
// raw brotli stream under its path ("/index.html", "/assets/…"), matched exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace galvorue {

struct AssetEntry {
  std::string_view key;
  const uint8_t* data = nullptr;
  size_t size = 0;
};

class AssetTable {
 public:
  AssetTable(std::span<const AssetEntry> entries, std::string_view script_hash)
      : entries_(entries), script_hash_(script_hash) {}

  // The file's bytes, decompressed anew on every call. Nothing for an unknown key or a
  // stream that is damaged or cut short: never part of a file.
  std::optional<std::string> get(std::string_view key) const;
  std::vector<std::string_view> keys() const;
  // "'sha256-<base64>'" of the plain script bundle; no page has inline scripts of its own.
  std::string_view script_hash() const { return script_hash_; }
  // The Content-Security-Policy the asset scheme serves with every file: the page runs only
  // its own bundle (no inline or injected script), loads styles, fonts and images only from
  // its own origin (images also as data: URLs) and reaches the network only through the bridge.
  std::string content_security_policy() const;

 private:
  std::span<const AssetEntry> entries_;
  std::string_view script_hash_;
};

// One whole raw brotli stream; nothing unless it decodes completely with no bytes left over.
std::optional<std::string> brotli_decompress_exact(std::span<const uint8_t> stream);

// The content type the asset scheme answers with, by the key's extension.
std::string_view asset_content_type(std::string_view key);

}  // namespace galvorue
