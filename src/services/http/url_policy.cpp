/*
 * Decides whether a credential may travel to a URL, and rewrites URLs for display.
 * credential_transport parses the URL with libcurl's URL API, lets every scheme but plain http
 * through, and accepts plain http only when the host is a loopback name or address.
 * check_credential_transport and insecure_backend_url_warning both reduce that one decision, one
 * to a Status and the other to a start-up message. redact_userinfo works on the raw text without
 * parsing, so it also serves URLs that libcurl rejects.
 */
#include "services/http/url_policy.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>

#include "util/text.h"

namespace galvorue::http {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlStringDeleter {
  void operator()(char* s) const { curl_free(s); }
};

// The host is taken by value so it can be lowered and unbracketed in place: "LocalHost" matches,
// and "[::1]" is unwrapped to "::1" before it is parsed as an address.
bool is_loopback_host(std::string host) {
  host = ascii_lower(host);
  if (host == "localhost") return true;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  // Names are not resolved: a host name other than "localhost" is never loopback here, even if it
  // resolves to one.
  return false;
}

Result<std::string> url_part(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  CURLUcode rc = curl_url_get(url, part, &raw, 0);
  // The returned string is owned before rc is checked, so whatever curl handed back is freed on
  // every path.
  std::unique_ptr<char, CurlStringDeleter> owned(raw);
  if (rc != CURLUE_OK) return Err(curl_url_strerror(rc));
  return std::string(raw);
}

}  // namespace

std::string join_url(std::string_view base_url, std::string_view path) {
  return std::string(strip_trailing(base_url, '/')) + std::string(path);
}

std::string redact_userinfo(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  size_t authority_start = scheme_end + 3;
  size_t authority_end = url.find_first_of("/?#", authority_start);
  if (authority_end == std::string_view::npos) authority_end = url.size();
  std::string_view authority = url.substr(authority_start, authority_end - authority_start);
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, authority_start)) + std::string(url.substr(authority_start + at + 1));
}

std::expected<void, RefusedTransport> credential_transport(std::string_view url) {
  auto unparsable = [](std::string text) {
    return std::unexpected(RefusedTransport{TransportRefusal::kUnparsable, std::move(text)});
  };
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  // curl_url returns null when it cannot allocate a handle; that is reported as an unparsable URL.
  if (!parsed) return unparsable("URL parser unavailable");
  // Copied because curl_url_set needs a NUL-terminated string and a string_view need not end in
  // one.
  std::string text(url);
  if (CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK)
    return unparsable(std::string(curl_url_strerror(rc)) + ": " + redact_userinfo(url));
  auto scheme = url_part(parsed.get(), CURLUPART_SCHEME);
  if (!scheme) return unparsable(scheme.error());
  if (ascii_lower(*scheme) != "http") return {};  // https; other schemes are refused by the client itself
  auto host = url_part(parsed.get(), CURLUPART_HOST);
  // A host that cannot be read falls through to the plain-HTTP refusal.
  if (host && is_loopback_host(*host)) return {};
  return std::unexpected(
      RefusedTransport{TransportRefusal::kPlainHttp,
                       "refusing to send credentials over plain HTTP to " + redact_userinfo(url)});
}

Status check_credential_transport(std::string_view url) {
  auto checked = credential_transport(url);
  if (!checked) return Err(std::move(checked.error().text));
  return Ok();
}

std::optional<std::string> insecure_backend_url_warning(std::string_view base_url) {
  auto checked = credential_transport(base_url);
  // Only a plain-HTTP refusal warns; an unparsable URL gives no warning here.
  if (checked || checked.error().kind != TransportRefusal::kPlainHttp) return std::nullopt;
  return "Backend URL " + redact_userinfo(base_url) +
         " is plain HTTP to a non-loopback host: backend calls that carry the API token will be refused";
}

bool is_valid_header_value(std::string_view value) {
  // Tab is the one control character allowed; bytes from 0x80 up pass, so UTF-8 values are kept.
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

}  // namespace galvorue::http
