/*
 * Sends one HTTP request through libcurl for the Transport interface. CurlTransport::send checks
 * the headers, builds the header list and the body options, and runs the transfer with on_header
 * and on_body sharing a Transfer. The reply lands in the caller's Response. A transfer that fails
 * after the final head still returns normally, with body_error set. One that fails earlier returns
 * a Failure, and default_transport hands out one shared instance.
 */
#include "services/http/curl_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "services/http/curl_options.h"
#include "services/http/url_policy.h"
#include "util/text.h"

namespace galvorue::http {
namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// What the callbacks of one transfer share.
struct Transfer {
  CURL* easy = nullptr;
  BodyPolicy policy = BodyPolicy::kAlways;
  // Bounds the reply body; on_body checks every chunk against it.
  size_t max_body_bytes = kMaxReplyBodyBytes;
  Response* response = nullptr;
  bool body_too_long = false;
  bool head_done = false;
  bool skipped_body = false;
};

bool has_header(const Request& request, std::string_view name) {
  for (const auto& h : request.headers)
    if (ascii_iequals(h.name, name)) return true;
  return false;
}

// The blank line that ends a reply head; interim 1xx heads are passed over.
size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * count;
  std::string_view line(data, len);
  if (line != "\r\n" && line != "\n") return len;
  long code = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
  // Interim 1xx heads are skipped; only the final head sets status and head_done.
  if (code < 200) return len;
  t->head_done = true;
  t->response->status = code;
  // Returning 0 makes libcurl stop with an error; send sees skipped_body and reports no failure,
  // with body_read false.
  if (t->policy == BodyPolicy::kOnlyOnFailure && code >= 200 && code <= 299) {
    t->skipped_body = true;
    return 0;  // ends the transfer: the body of this success is not wanted
  }
  return len;
}

// Called from inside libcurl: nothing may escape it, so a failure ends the transfer.
size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * count;
  // The check is written as a subtraction so the sum cannot wrap. With a limit of 100 and 90 bytes
  // held, a 20-byte chunk exceeds the 10 bytes left.
  if (len > t->max_body_bytes - std::min(t->max_body_bytes, t->response->body.size())) {
    t->body_too_long = true;
    return 0;
  }
  try {
    t->response->body.append(data, len);
  } catch (...) {
    return 0;
  }
  return len;
}

// Every header value must be a valid header value, and a request carrying an Authorization header
// must pass check_credential_transport for its URL.
std::optional<Failure> check_headers(const Request& request) {
  for (const auto& h : request.headers) {
    if (is_valid_header_value(h.value)) continue;
    // The value may be a credential: name the header only.
    return Failure{FailureStage::kSend, "the value of header " + h.name + " is not a valid header value"};
  }
  if (has_header(request, "Authorization")) {
    if (auto ok = check_credential_transport(request.url); !ok)
      return Failure{FailureStage::kSend, ok.error()};
  }
  return std::nullopt;
}

curl_slist* build_header_list(const Request& request) {
  curl_slist* list = nullptr;
  for (const auto& h : request.headers) {
    // "Name;" is curl's way to send a header with an empty value ("Name:" would remove it).
    std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    list = curl_slist_append(list, line.c_str());
  }
  // An empty Expect stops libcurl's 100-continue wait before a body.
  list = curl_slist_append(list, "Expect:");
  // An empty Content-Type removes the form-encoded type that libcurl adds for a body given as
  // POSTFIELDS.
  if (request.body && !has_header(request, "Content-Type")) list = curl_slist_append(list, "Content-Type:");
  return list;
}

void set_method_and_body(CURL* easy, const Request& request) {
  if (request.body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
    // Another method with a body, such as PATCH, keeps the POST body setup and only renames the
    // method.
    if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
}

std::string error_text(CURLcode rc, const char* buffer) {
  // The buffer's detail is preferred over libcurl's generic text for the code.
  if (buffer[0] != '\0') return buffer;
  return curl_easy_strerror(rc);
}

}  // namespace

std::string Response::text() const { return lossy_utf8(body); }

Header bearer_header(std::string_view token) { return {"Authorization", "Bearer " + std::string(token)}; }

Status init_http_client_library() {
  // The init runs once per process and its result is kept, so a failed init gives the same error
  // on every later call.
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (code != CURLE_OK) return Err(curl_easy_strerror(code));
  return Ok();
}

std::optional<Failure> CurlTransport::send(const Request& request, Response& response) {
  // Reset first, so nothing from an earlier use of response carries into this one.
  response = Response{};
  if (auto refused = check_headers(request)) return refused;
  if (auto ready = init_http_client_library(); !ready) return Failure{FailureStage::kClient, ready.error()};
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return Failure{FailureStage::kClient, "curl_easy_init failed"};
  std::unique_ptr<curl_slist, SlistDeleter> headers(build_header_list(request));

  char error_buffer[CURL_ERROR_SIZE] = {0};
  Transfer transfer{easy.get(), request.body_policy, request.max_body_bytes, &response};
  CURL* c = easy.get();
  set_common_options(c, request.url, request.timeouts, error_buffer);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  set_method_and_body(c, request);

  CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_OK) {
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    return std::nullopt;
  }
  // This is the intended stop from on_header, and the status is already set.
  if (transfer.skipped_body) {
    response.body.clear();
    response.body_read = false;
    return std::nullopt;
  }
  // After the final head, a failure belongs to the body: it is reported in body_error and the
  // partial body is dropped.
  if (transfer.head_done) {
    response.body_error = transfer.body_too_long
                              ? "reply body exceeds " + std::to_string(request.max_body_bytes) + " bytes"
                              : error_text(rc, error_buffer);
    response.body.clear();
    return std::nullopt;
  }
  return Failure{FailureStage::kSend, error_text(rc, error_buffer)};
}

Transport& default_transport() {
  // One instance for the whole program, created on first use.
  static CurlTransport transport;
  return transport;
}

}  // namespace galvorue::http
