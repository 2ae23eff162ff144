/*
 * Decides whether the backend accepted an upload. judge_upload_reply rejects a non-2xx status and
 * an empty or non-JSON body. When the server says success:false it passes on the server's own
 * text. The final checks are left to validate_upload_response, and each outcome writes an UPLOAD
 * line to the backend log.
 */
#include "services/backend_api/upload_reply.h"

#include "foundation/backend_log.h"
#include "util/text.h"

namespace galvorue {
namespace {

std::string status_text(long status) { return std::to_string(status); }

// A reply is read as any JSON reader would (a repeated key keeps its last value).
Result<Json> parse_reply(const std::string& text) { return parse_strict(text, DuplicateKeys::kLastWins); }

}  // namespace

Status validate_upload_response(uint16_t status, const Json& value) {
  // Only 200 and 201 pass. judge_upload_reply has already turned away anything outside 200..299,
  // so a 204 with an otherwise valid body fails here.
  if (status != 200 && status != 201)
    return Err("Unexpected HTTP status " + std::to_string(status) +
               " (expected 201 Created from GalvoRue upload). Not deleting local file.");
  if (!value.is_object()) return Err("Upload response was not a JSON object.");
  auto success = value.find("success");
  if (success == value.end() || !success->is_boolean() || !success->get<bool>())
    return Err("Upload response missing success:true (not deleting local file).");
  auto data = value.find("data");
  if (data == value.end() || !data->is_object())
    return Err("Upload response missing data object (not deleting local file).");
  auto id = data->find("id");
  if (id == data->end() || !id->is_number())
    return Err("Upload response missing data.id (session not confirmed; not deleting local file).");
  return Ok();
}

Result<Json> judge_upload_reply(long status, const std::string& body, std::string_view url) {
  const std::string where = " URL=" + std::string(url);
  if (status < 200 || status > 299) {
    // The whole body goes into both the log line and the error text, untruncated.
    append_backend_log(log_line("UPLOAD][ERROR", "HTTP " + status_text(status) + where + " body=" + body));
    return Err("Upload failed (HTTP " + status_text(status) + "): " + body + ". URL: " + std::string(url));
  }
  std::string trimmed_body = trimmed(body);
  if (trimmed_body.empty())
    return Err(
        "Upload returned success HTTP status but an empty body (unexpected). Not treating as success.");
  auto value = parse_reply(trimmed_body);
  if (!value)
    return Err("Upload response was not valid JSON (treating as failure so the local file is kept): " +
               value.error() + ". Preview: " + truncate_chars(trimmed_body, 240));
  // A refusal from the server is caught before validation, so its error string, when it is a
  // string, becomes the message.
  if (value->is_object()) {
    auto success = value->find("success");
    if (success != value->end() && success->is_boolean() && !success->get<bool>()) {
      auto error = value->find("error");
      std::string msg = error != value->end() && error->is_string() ? error->get<std::string>()
                                                                    : "Server reported success: false";
      append_backend_log(log_line("UPLOAD][ERROR", "success:false" + where + " msg=" + msg));
      return Err("Upload rejected: " + msg);
    }
  }
  // status lies within 200..299 here, so the narrowing cast keeps its value.
  if (auto checked = validate_upload_response(static_cast<uint16_t>(status), *value); !checked) {
    append_backend_log(log_line(
        "UPLOAD][ERROR", checked.error() + where + " body_preview=" + truncate_chars(trimmed_body, 200)));
    return std::unexpected(checked.error());
  }
  append_backend_log(
      log_line("UPLOAD][OK", "HTTP " + status_text(status) + where + " (session id confirmed in JSON)"));
  // The parsed reply is returned as it came.
  return std::move(*value);
}

}  // namespace galvorue
