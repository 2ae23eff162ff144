/*
 * Works out each piece of one upload from its inputs: the joined URL, the file part's media type,
 * the form's text parts and the bearer token. The upload client calls these while building the
 * request, and none of them touches the network.
 */
#include "services/backend_api/upload_request.h"

#include <charconv>
#include <cmath>
#include <map>

#include "services/http/url_policy.h"
#include "util/text.h"

namespace galvorue {
namespace {

void add_text_part(std::vector<TextPart>& parts, std::string name, const std::optional<std::string>& value) {
  // A blank value adds no part at all, not an empty one.
  if (value && !is_blank(*value)) parts.push_back({std::move(name), trimmed(*value)});
}

}  // namespace

std::string upload_url(std::string_view base_url, std::string_view upload_path) {
  if (upload_path.starts_with('/')) return http::join_url(base_url, upload_path);
  return http::join_url(base_url, "/" + std::string(upload_path));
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
  // A name with no dot, or only a leading dot such as ".wav", gets the generic type. "Take.M4A"
  // maps to audio/mp4, and "a.tar.gz" goes by its last extension to application/gzip.
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  auto it = kTypes.find(ascii_lower(file_name.substr(dot + 1)));
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

std::optional<std::string> duration_part_text(std::optional<double> minutes) {
  // !(x > 0) also turns away NaN, and isfinite turns away infinity.
  if (!minutes || !(*minutes > 0) || !std::isfinite(*minutes)) return std::nullopt;
  // Fixed notation of a large double can need over 300 digits, so the buffer leaves room for any
  // finite value.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *minutes, std::chars_format::fixed);
  if (ec != std::errc()) return std::nullopt;
  return std::string(buf, end);
}

std::vector<TextPart> text_parts(const UploadInputs& inputs) {
  // The token is not a form part; it travels only in the Authorization header.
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
  if (!http::is_valid_header_value(value)) return Err("the API token contains control characters");
  return std::optional<std::string>(std::move(value));
}

}  // namespace galvorue
