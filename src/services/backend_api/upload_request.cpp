#include "services/backend_api/upload_request.h"

#include <arpa/inet.h>

#include <charconv>
#include <cmath>
#include <map>

#include "util/text.h"

namespace galvorue {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void add_text_part(std::vector<TextPart>& parts, std::string name, const std::optional<std::string>& value) {
  if (value && !is_blank(*value)) parts.push_back({std::move(name), trimmed(*value)});
}

// The host of "scheme://[userinfo@]host[:port]/...", brackets kept off an IPv6 literal.
std::string host_of(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (rest.starts_with('[')) return std::string(rest.substr(1, rest.find(']') - 1));
  return std::string(rest.substr(0, rest.find(':')));
}

bool is_loopback_host(const std::string& host) {
  std::string lower = ascii_lower(host);
  if (lower == "localhost" || lower.ends_with(".localhost")) return true;
  in_addr v4{};
  if (inet_pton(AF_INET, lower.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, lower.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

}  // namespace

std::string strip_trailing_slashes(std::string_view base_url) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  return std::string(base_url);
}

std::string upload_url(std::string_view base_url, std::string_view upload_path) {
  std::string url = strip_trailing_slashes(base_url);
  if (!upload_path.starts_with('/')) url += '/';
  url += upload_path;
  return url;
}

std::string redact_userinfo(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  size_t authority = scheme_end + 3;
  size_t authority_end = url.find_first_of("/?#", authority);
  std::string_view auth =
      url.substr(authority, authority_end == std::string_view::npos ? url.npos : authority_end - authority);
  auto at = auth.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, authority)) + "***" + std::string(url.substr(authority + at));
}

bool is_plain_http_to_remote_host(std::string_view url) {
  if (ascii_lower(url.substr(0, 7)) != "http://") return false;
  return !is_loopback_host(host_of(url));
}

std::string media_type_for(std::string_view file_name) {
  static const std::map<std::string, std::string, std::less<>> kTypes = {
      {"aac", "audio/aac"},       {"flac", "audio/flac"},     {"m4a", "audio/mp4"},
      {"mp3", "audio/mpeg"},      {"oga", "audio/ogg"},       {"ogg", "audio/ogg"},
      {"opus", "audio/ogg"},      {"wav", "audio/wav"},       {"weba", "audio/webm"},
      {"webm", "video/webm"},     {"mp4", "video/mp4"},       {"json", "application/json"},
      {"txt", "text/plain"},      {"pdf", "application/pdf"}, {"zip", "application/zip"},
      {"gz", "application/gzip"}, {"png", "image/png"},       {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},     {"html", "text/html"},      {"csv", "text/csv"},
  };
  auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  auto it = kTypes.find(ascii_lower(file_name.substr(dot + 1)));
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

std::optional<std::string> duration_part_text(std::optional<double> minutes) {
  if (!minutes || !(*minutes > 0) || !std::isfinite(*minutes)) return std::nullopt;
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *minutes, std::chars_format::fixed);
  if (ec != std::errc()) return std::nullopt;
  return std::string(buf, end);
}

std::vector<TextPart> text_parts(const UploadInputs& inputs) {
  std::vector<TextPart> parts;
  add_text_part(parts, "key_id", inputs.key_id);
  add_text_part(parts, "model", inputs.model);
  add_text_part(parts, "session_id", inputs.session_id);
  add_text_part(parts, "patient_folder_id", inputs.patient_folder_id);
  add_text_part(parts, "note_type", inputs.note_type);
  if (auto duration = duration_part_text(inputs.duration_minutes))
    parts.push_back({"duration_minutes", *duration});
  return parts;
}

Result<std::optional<std::string>> bearer_token(const std::optional<std::string>& token) {
  if (!token || is_blank(*token)) return std::optional<std::string>();
  std::string value = trimmed(*token);
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7f) return Err("the API token contains control characters");
  return std::optional<std::string>(std::move(value));
}

}  // namespace galvorue
