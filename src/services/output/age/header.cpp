/*
 * Builds an age v1 header as text. It has the version line, then for each stanza a "-> type args"
 * line and its base64 body lines, then "---" and the HMAC of everything before it.
 */
#include "services/output/age/header.h"

#include <span>

#include "services/output/age/base64.h"
#include "services/output/age/hkdf.h"

namespace galvorue::age {
namespace {

constexpr std::string_view kVersionLine = "age-encryption.org/v1\n";
constexpr size_t kColumns = 64;

// Body lines are 64 columns; the last one is shorter, so it is empty when the body fills whole lines.
void append_body(std::string& out, std::span<const uint8_t> body) {
  std::string text = base64_unpadded(body);
  size_t pos = 0;
  // For example, a 48-byte body encodes to exactly 64 characters, so one full line is written,
  // followed by an empty final line.
  for (; text.size() - pos >= kColumns; pos += kColumns) {
    out.append(text, pos, kColumns);
    out += '\n';
  }
  out.append(text, pos);
  out += '\n';
}

}  // namespace

std::string header_without_mac(const std::vector<Stanza>& stanzas) {
  std::string out(kVersionLine);
  for (const Stanza& stanza : stanzas) {
    out += "-> ";
    out += stanza.type;
    for (const std::string& arg : stanza.args) {
      out += ' ';
      out += arg;
    }
    out += '\n';
    append_body(out, stanza.body);
  }
  out += "---";
  return out;
}

Result<std::string> encode_header(const std::vector<Stanza>& stanzas, const FileKey& file_key) {
  std::string header = header_without_mac(stanzas);
  Key32 mac_key;
  // The MAC key is HKDF of the file key with an empty salt and the info "header". The MAC covers
  // the text up to and including "---" but not the space that follows.
  if (auto s = hkdf_sha256(file_key.span(), {}, "header", mac_key.span()); !s)
    return std::unexpected(s.error());
  auto mac =
      hmac_sha256(mac_key.span(), std::span(reinterpret_cast<const uint8_t*>(header.data()), header.size()));
  if (!mac) return std::unexpected(mac.error());
  header += ' ';
  header += base64_unpadded(*mac);
  header += '\n';
  return header;
}

}  // namespace galvorue::age
