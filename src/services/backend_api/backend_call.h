// The common road of a backend JSON call: URL, token, request, reply checks.
//
// Each operation copies the token under its lock, sends one request on a fresh client,
// and keeps nothing. The transport and the time bounds arrive in BackendIo, so tests can
// put a recording fake or short bounds in their place.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "services/http/http_transport.h"
#include "util/json.h"
#include "util/result.h"

namespace galvorue {

struct BackendLimits {
  // Every JSON call; a silent backend cannot hold a call, nor pile up threads.
  http::Timeouts call{std::chrono::seconds(15), std::chrono::seconds(60)};
  // The status push repeats every 1.5 s while recording, so it gives up sooner.
  http::Timeouts status_push{std::chrono::seconds(15), std::chrono::seconds(15)};
};

struct BackendIo {
  http::Transport* transport;
  BackendLimits limits;
};

// The libcurl transport with the production bounds.
BackendIo production_backend_io();

// The API token, trimmed, when one is held and not blank; "Lock error: ..." when its lock is poisoned.
Result<std::optional<std::string>> copy_usable_token(const AppState& state);

// The first 200 characters of the text after its leading white space (trailing kept).
std::string leading_trimmed_snippet(std::string_view text);
// The first 200 characters of the text trimmed at both ends.
std::string trimmed_snippet(std::string_view text);

struct ApiCall {
  std::string method;
  std::string path;  // begins with "/"
  std::optional<Json> body;
  http::Timeouts timeouts;
  http::BodyPolicy body_policy = http::BodyPolicy::kAlways;
  size_t max_body_bytes = http::kMaxReplyBodyBytes;
};

// Sends the call with the bearer token. Failures before the reply head become
// "HTTP client: {e}" or "Request failed: {e}"; the reply is handed back whatever its status.
Result<http::Response> send_api_call(const AppState& state, const BackendIo& io, const std::string& token,
                                     const ApiCall& call);

// The common checks on a reply: "Failed to read response: {e}", then "HTTP {status}: {snippet}";
// the body text of a 2xx reply.
Result<std::string> require_success_body(const http::Response& response);

}  // namespace galvorue
