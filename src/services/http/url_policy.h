// Where a credential may travel, and how a URL is shown without one.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace galvorue::http {

// The base URL with every "/" at its end removed, then the path (which begins with "/").
std::string join_url(std::string_view base_url, std::string_view path);

// The URL without any "user:password@" part, for messages and logs.
std::string redact_userinfo(std::string_view url);

// Why a credential may not travel to a URL.
enum class TransportRefusal {
  kUnparsable,  // the text is the URL parser's
  kPlainHttp,   // "refusing to send credentials over plain HTTP to <url>"
};
struct RefusedTransport {
  TransportRefusal kind = TransportRefusal::kUnparsable;
  std::string text;
};

// Credentials go only over HTTPS, or over plain HTTP to a loopback host (local development
// and tests). Fails with "refusing to send credentials over plain HTTP to <url>" otherwise,
// and with the URL parser's text when the URL does not parse.
std::expected<void, RefusedTransport> credential_transport(std::string_view url);
// The same decision as a Status carrying the refusal's text.
Status check_credential_transport(std::string_view url);

// The start-up warning for a backend URL whose calls would be refused; none when the URL is
// fine or does not parse (the calls themselves report that).
std::optional<std::string> insecure_backend_url_warning(std::string_view base_url);

// A header value may carry no control character (CR and LF would split the request).
bool is_valid_header_value(std::string_view value);

}  // namespace galvorue::http
