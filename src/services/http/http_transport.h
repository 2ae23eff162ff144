// The program's HTTP client seam: one request in, one reply (or the failing step) out.
//
// Every request the program makes to the backend goes through a Transport, so one
// place decides the time bounds, the redirect rule and where credentials may travel.
// The real transport is libcurl (curl_transport.h); tests substitute a recording fake.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace galvorue::http {

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

// Time bounds of one request. `total` covers connecting, sending and reading the whole reply.
struct Timeouts {
  std::chrono::milliseconds connect{15'000};
  std::chrono::milliseconds total{60'000};
};

// When the reply body is wanted. kOnlyOnFailure ends the transfer as soon as the head of
// a 2xx reply has arrived, so a backend that accepts but never finishes its body cannot
// hold a call whose caller ignores the body of a success.
enum class BodyPolicy { kAlways, kOnlyOnFailure };

// No reply the program reads comes near this; a larger one is a fault of the backend.
inline constexpr size_t kMaxReplyBodyBytes = 8 * 1024 * 1024;

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;      // sent in this order; the client adds only Host, Accept, Content-Length
  std::optional<std::string> body;  // bytes, sent with a known length (never chunked)
  Timeouts timeouts;
  BodyPolicy body_policy = BodyPolicy::kAlways;
  // A longer reply body ends the transfer with Response::body_error set.
  size_t max_body_bytes = kMaxReplyBodyBytes;
};

struct Response {
  long status = 0;
  std::string body;                       // raw bytes as received
  std::optional<std::string> body_error;  // set when the head arrived but the body could not be read whole
  bool body_read = true;                  // false when the policy skipped the body of a 2xx reply

  bool is_success() const { return status >= 200 && status <= 299; }
  // The body as text, each invalid UTF-8 sequence replaced by U+FFFD.
  std::string text() const;
};

// The step at which a request failed before a reply head arrived.
enum class FailureStage {
  kClient,  // the client could not be built ("HTTP client: ...")
  kSend,  // no reply head: connection, TLS, time limit, bad URL, refused credentials ("Request failed: ...")
};

struct Failure {
  FailureStage stage;
  std::string message;  // never contains a credential
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Sends the request and waits for the reply. Only a failure before the reply head is an
  // error; a failure while reading the body is reported in Response::body_error.
  virtual std::optional<Failure> send(const Request& request, Response& response) = 0;
};

// The bearer header of a token (already trimmed by the caller).
Header bearer_header(std::string_view token);
inline Header json_content_type() { return {"Content-Type", "application/json"}; }

}  // namespace galvorue::http
