// A test fixture around tools/fake_backend/fake_backend.py: a separate Python process that
// stands in for the backend on 127.0.0.1, records every request and answers as scripted.
//
//   galvorue::testing::FakeBackend backend;           // starts it, waits until it listens
//   backend.script("GET", "/api/clients", {{"status", 503}, {"body", "down"}});
//   ... make requests to backend.base_url() ...
//   auto requests = backend.requests();                // what arrived, in order
//
// FakeBackend(make_self_signed_certificate(dir)) serves HTTPS with that certificate instead;
// the fixture's own control calls trust exactly that certificate.
//
// The process is killed by its PID when the fixture ends (and exits by itself should the
// test process die first).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/test_certificate.h"
#include "util/json.h"

namespace galvorue::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedPart {
  std::optional<std::string> name;
  std::optional<std::string> filename;      // the raw parameter text
  std::optional<std::string> content_type;  // the part's Content-Type header
  HeaderList headers;                       // part headers in order
  size_t size = 0;
  std::string sha256;                  // lowercase hex of the content
  std::optional<std::string> content;  // the bytes, for parts under 4 KiB
};

// A part as the standard library's MIME parser (Python's email package) reads the body: a
// second, independent opinion on the same bytes.
struct MimePart {
  std::optional<std::string> name;
  std::optional<std::string> filename;
  std::optional<std::string> content_type;
  size_t size = 0;
  std::string sha256;  // lowercase hex of the decoded payload
};

struct RecordedRequest {
  std::string method;
  std::string target;  // as on the request line, query included
  std::string path;    // target without the query
  HeaderList headers;  // in wire order, duplicates kept
  std::string body;    // the bytes (bodies up to 1 MiB)
  size_t body_size = 0;
  std::string body_sha256;
  std::optional<size_t> content_length;
  bool chunked = false;
  bool complete = true;  // false when the body ended early
  // multipart/form-data
  std::optional<std::string> boundary;
  std::vector<RecordedPart> parts;
  std::vector<std::string> multipart_errors;  // framing faults; empty when well formed
  bool multipart_closed = false;
  std::vector<MimePart> email_parts;
  std::vector<std::string> email_errors;  // the email parser's defects; empty when it had none
  // The status of the reply whose head the double was about to write, set before any byte
  // of it left; nullopt when it sent none (a fault, or a body that ended early).
  std::optional<int> reply_status;

  // Values of a header (case-insensitive name), in order.
  std::vector<std::string> header_values(std::string_view name) const;
  // The header's only value; nullopt when absent or given more than once.
  std::optional<std::string> header(std::string_view name) const;
};

class FakeBackend {
 public:
  FakeBackend();
  explicit FakeBackend(TestCertificate tls);
  ~FakeBackend();
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;

  bool running() const { return pid_ > 0 && port_ > 0; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // "http://127.0.0.1:<port>", or "https://..." when serving TLS
  std::string base_url() const;

  // Queues one action for a route (method "" matches any); see fake_backend.py for the
  // keys: status, headers, body / body_hex / body_json, delay, fault, drip_bps.
  void script(std::string_view method, std::string_view path, const Json& action);
  // Queues actions; with repeat_last the last one answers every later request too.
  void script_all(std::string_view method, std::string_view path, const Json& actions,
                  bool repeat_last = false);
  std::vector<RecordedRequest> requests() const;
  void reset();

  static std::filesystem::path script_path();

 private:
  void start();
  Json control(const std::string& method, const std::string& path, const std::string& body) const;

  std::optional<TestCertificate> tls_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::filesystem::path port_file_;
};

}  // namespace galvorue::testing
