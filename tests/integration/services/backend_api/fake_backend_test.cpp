// The backend double itself: its multipart records must be right for the upload tests to mean anything.
#include "support/fake_backend.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>

#include "services/http/curl_transport.h"
#include "support/fakes.h"
#include "support/test_certificate.h"
#include "util/sha256.h"

namespace galvorue {
namespace {

using testing::FakeBackend;

// Lower-case hex of the SHA-256 digest, the same form the double records for each part and body,
// so the two compare as plain strings.
std::string sha256_hex(std::string_view bytes) {
  auto digest = sha256(bytes);
  return to_hex_lower(digest.data(), digest.size());
}

// A multipart POST made with libcurl's own form writer.
long post_form(const std::string& url, const std::string& file_bytes) {
  // EXPECT rather than ASSERT because gtest's ASSERT macros only compile in functions returning
  // void, and this helper returns the status.
  EXPECT_TRUE(http::init_http_client_library());
  CURL* c = curl_easy_init();
  curl_mime* mime = curl_mime_init(c);
  curl_mimepart* part = curl_mime_addpart(mime);
  curl_mime_name(part, "file");
  curl_mime_data(part, file_bytes.data(), file_bytes.size());
  curl_mime_filename(part, "recording_2025-01-02_03-04-05.ogg.age");
  curl_mime_type(part, "application/octet-stream");
  part = curl_mime_addpart(mime);
  curl_mime_name(part, "model");
  // CURL_ZERO_TERMINATED makes libcurl measure the value itself, so the part body is exactly the
  // four letters with no terminator.
  curl_mime_data(part, "soap", CURL_ZERO_TERMINATED);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
  // Without a write callback libcurl prints the reply body to stdout; this one discards it. The
  // unary plus turns the captureless lambda into a plain function pointer, which the variadic
  // setopt needs.
  curl_easy_setopt(
      c, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
  // The result code is ignored; a transfer that fails before a reply head leaves the response code
  // at 0, so the caller's 201 check catches it.
  curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // The form is freed only after the handle is done with the transfer that uses it.
  curl_mime_free(mime);
  curl_easy_cleanup(c);
  return status;
}

TEST(FakeBackendDouble, RecordsMultipartPartsWithTheirHashes) {
  FakeBackend backend;
  std::string bytes;
  // 100,000 bytes with little repetition: byte i is i*7 + i/256 cut to a char, e.g. i=256 gives
  // 1792+1, which is 1 mod 256. The size is well past what the double keeps as inline content.
  for (int i = 0; i < 100000; ++i) bytes.push_back(static_cast<char>(i * 7 + (i >> 8)));
  EXPECT_EQ(post_form(backend.base_url() + "/api/upload", bytes), 201);

  auto requests = backend.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_TRUE(r.boundary);
  EXPECT_TRUE(r.multipart_errors.empty());
  EXPECT_TRUE(r.multipart_closed);
  ASSERT_EQ(r.parts.size(), 2u);
  EXPECT_EQ(r.parts[0].name, "file");
  EXPECT_EQ(r.parts[0].filename, "recording_2025-01-02_03-04-05.ogg.age");
  EXPECT_EQ(r.parts[0].content_type, "application/octet-stream");
  EXPECT_EQ(r.parts[0].size, bytes.size());
  EXPECT_EQ(r.parts[0].sha256, sha256_hex(bytes));
  EXPECT_FALSE(r.parts[0].content);  // too large to keep
  EXPECT_EQ(r.parts[1].name, "model");
  EXPECT_FALSE(r.parts[1].filename);
  EXPECT_EQ(r.parts[1].content, "soap");
  EXPECT_EQ(r.body_sha256, sha256_hex(r.body));
  // The email package reads the same parts with the same bytes.
  EXPECT_TRUE(r.email_errors.empty());
  // A second parser reading the same body guards against both sharing one framing mistake.
  ASSERT_EQ(r.email_parts.size(), 2u);
  EXPECT_EQ(r.email_parts[0].name, "file");
  EXPECT_EQ(r.email_parts[0].filename, "recording_2025-01-02_03-04-05.ogg.age");
  EXPECT_EQ(r.email_parts[0].content_type, "application/octet-stream");
  EXPECT_EQ(r.email_parts[0].size, bytes.size());
  EXPECT_EQ(r.email_parts[0].sha256, sha256_hex(bytes));
  EXPECT_EQ(r.email_parts[1].name, "model");
  EXPECT_EQ(r.email_parts[1].sha256, sha256_hex("soap"));
  EXPECT_EQ(r.reply_status, 201);
}

TEST(FakeBackendDouble, FlagsBrokenFraming) {
  FakeBackend backend;
  http::Request request;
  request.method = "POST";
  request.url = backend.base_url() + "/api/upload";
  request.headers = {{"Content-Type", "multipart/form-data; boundary=XYZ"}};
  // The opening boundary is there but the closing "--XYZ--" never comes, so the double's parser
  // should report exactly one error and leave the form open.
  request.body = "--XYZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nvalue\r\n";  // never closed
  http::Response response;
  ASSERT_FALSE(http::default_transport().send(request, response));
  // at() throws instead of reading past an empty list if the double recorded nothing.
  auto r = backend.requests().at(0);
  ASSERT_EQ(r.multipart_errors.size(), 1u);
  EXPECT_FALSE(r.multipart_closed);
  EXPECT_FALSE(r.email_errors.empty());
}

// Which reply head the double began to send is recorded with the request: a client that
// saw a status can find it, and a fault that answers nothing leaves none.
TEST(FakeBackendDouble, RecordsTheStatusOfTheReplyItBeganToSend) {
  FakeBackend backend;
  struct Case {
    const char* name;
    Json action;
    // nullopt means the double never started a status line for that request.
    std::optional<int> status;
  } cases[] = {
      {"default reply", nullptr, 404},
      {"scripted status", {{"status", 503}, {"body", "x"}}, 503},
      {"short body", {{"status", 201}, {"body", "abcd"}, {"fault", "short_body"}}, 201},
      {"closed without reply", {{"fault", "close"}}, std::nullopt},
      {"reset without reply", {{"fault", "reset"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears earlier records so requests() holds only this case's request, which the size check
    // below relies on.
    backend.reset();
    // A null action leaves the path unscripted, so the double falls back to its default reply, a
    // 404 here.
    if (!c.action.is_null()) backend.script("GET", "/nowhere", c.action);
    http::Request request;
    request.url = backend.base_url() + "/nowhere";
    // Bounds the call in case a fault leaves the connection open without a reply.
    request.timeouts.total = std::chrono::seconds(5);
    http::Response response;
    (void)http::default_transport().send(request, response);
    auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].reply_status, c.status);
  }
}

// rc is libcurl's transfer outcome; status stays 0 when no reply head arrived.
struct TrustingGet {
  CURLcode rc = CURLE_OK;
  long status = 0;
  std::string body;
};

// A GET by a libcurl client that trusts exactly `ca_file`.
TrustingGet get_trusting(const std::string& url, const std::filesystem::path& ca_file, long timeout_ms) {
  EXPECT_TRUE(http::init_http_client_library());
  TrustingGet got;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // CURLOPT_CAINFO points verification at this certificate file alone, so the self-signed
  // certificate is trusted as its own authority.
  curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
  // Handed to the write callback as its last argument, so the body collects in got.body.
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &got.body);
  curl_easy_setopt(
      c, CURLOPT_WRITEFUNCTION, +[](char* data, size_t s, size_t n, void* out) {
        static_cast<std::string*>(out)->append(data, s * n);
        return s * n;
      });
  got.rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &got.status);
  curl_easy_cleanup(c);
  return got;
}

// In TLS mode the double answers a client that trusts its certificate, replies and faults
// alike, and a client that walks away from a hanging reply does not stall it.
TEST(FakeBackendDouble, ServesHttpsToAClientThatTrustsItsCertificate) {
  testing::TempDir dir;
  auto cert = testing::make_self_signed_certificate(dir.path());
  FakeBackend backend(cert);
  ASSERT_EQ(backend.base_url(), "https://127.0.0.1:" + std::to_string(backend.port()));
  const std::string url = backend.base_url() + "/api/clients";

  // With a 700 ms client timeout and a 3 s bound, the client must give up on its own; the
  // following calls show the hang left the double able to serve.
  backend.script("GET", "/api/clients", {{"fault", "hang"}});
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(get_trusting(url, cert.cert, 700).rc, CURLE_OPERATION_TIMEDOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));

  backend.script("GET", "/api/clients", {{"status", 503}, {"body", "down"}});
  auto scripted = get_trusting(url, cert.cert, 5000);
  EXPECT_EQ(scripted.rc, CURLE_OK);
  EXPECT_EQ(scripted.status, 503);
  EXPECT_EQ(scripted.body, "down");
  // Gets the default reply, so the 503 script above served only one request.
  auto plain = get_trusting(url, cert.cert, 5000);
  EXPECT_EQ(plain.rc, CURLE_OK);
  EXPECT_EQ(plain.body, R"({"success":true,"data":[]})");

  auto requests = backend.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The abandoned hanging request is recorded but with no reply status, matching the fault cases
  // in the earlier test.
  EXPECT_EQ(requests[0].reply_status, std::nullopt);
  EXPECT_EQ(requests[1].reply_status, 503);
  EXPECT_EQ(requests[2].reply_status, 200);
  EXPECT_EQ(requests[2].target, "/api/clients");
}

}  // namespace
}  // namespace galvorue
