/*
 * Builds, sends and checks one backend call. copy_usable_token gives the trimmed token or none,
 * send_api_call turns an ApiCall and that token into a request for the transport held in
 * BackendIo, and require_success_body turns the reply into its body text or an error. The snippet
 * helpers cut reply text to 200 characters for those errors. No function here keeps state between
 * calls.
 */
#include "services/backend_api/backend_call.h"

#include "services/http/curl_transport.h"
#include "services/http/url_policy.h"
#include "util/text.h"

namespace galvorue {
namespace {
constexpr size_t kSnippetChars = 200;
}  // namespace

BackendIo production_backend_io() { return BackendIo{&http::default_transport(), BackendLimits{}}; }

Result<std::optional<std::string>> copy_usable_token(const AppState& state) {
  auto token = state.api_token.read("Lock error");
  if (!token) return std::unexpected(token.error());
  // A token that is absent or only white space is an empty optional, not an error, so each caller
  // can give its own signed-out text.
  if (!*token || is_blank(**token)) return std::optional<std::string>();
  return std::optional<std::string>(trimmed(**token));
}

std::string leading_trimmed_snippet(std::string_view text) {
  std::string_view inner = unicode_trim(text);
  // inner points into text, so the gap between the two data pointers is the length of the leading
  // white space; rest keeps the trailing part, e.g. "  bad \n" gives "bad \n".
  std::string_view rest = text.substr(static_cast<size_t>(inner.data() - text.data()));
  return truncate_chars(rest, kSnippetChars);
}

std::string trimmed_snippet(std::string_view text) {
  return truncate_chars(unicode_trim(text), kSnippetChars);
}

Result<http::Response> send_api_call(const AppState& state, const BackendIo& io, const std::string& token,
                                     const ApiCall& call) {
  http::Request request;
  request.method = call.method;
  request.url = http::join_url(state.backend_url, call.path);
  request.headers.push_back(http::bearer_header(token));
  if (call.body) {
    request.headers.push_back(http::json_content_type());
    request.body = to_compact(*call.body);
  }
  request.timeouts = call.timeouts;
  request.body_policy = call.body_policy;
  request.max_body_bytes = call.max_body_bytes;

  http::Response response;
  // The transport reports a failure before the reply head through its return value; a client-stage
  // failure gets its own prefix, and every other stage gets "Request failed".
  if (auto failure = io.transport->send(request, response)) {
    if (failure->stage == http::FailureStage::kClient) return Err("HTTP client", failure->message);
    return Err("Request failed", failure->message);
  }
  return response;
}

Result<std::string> require_success_body(const http::Response& response) {
  if (response.body_error) return Err("Failed to read response", *response.body_error);
  std::string text = response.text();
  // The status is checked only after the body read succeeded, so a broken body hides the status;
  // e.g. a 404 with body "  Not found" gives "HTTP 404: Not found".
  if (!response.is_success())
    return Err("HTTP " + std::to_string(response.status) + ": " + leading_trimmed_snippet(text));
  return text;
}

}  // namespace galvorue
