// Uploads against a real HTTP server on loopback: the bytes on the wire, and what a
// confirmed upload removes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "upload_test_support.h"
#include "util/text.h"

namespace galvorue {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testing::sha256_hex;

// Returns the value of the first [name, value] pair whose lowercased name equals name, or
// "<absent>"; only the header side is lowered, so callers must pass name in lower case.
std::string header(const Json& request, const std::string& name) {
  for (const auto& h : request["headers"])
    if (unicode_lower(h[0].get<std::string>()) == name) return h[1];
  return "<absent>";
}

// server_ is declared first so its url() is ready when setup_ is built from it.
class UploadFlow : public ::testing::Test {
 protected:
  testing::UploadServer server_;
  testing::UploadSetup setup_{server_.url()};
};

TEST_F(UploadFlow, MultipartCarriesTheFileAndMetadataExactlyAndSuccessRemovesBoth) {
  // 3 * 1048576 + 17 = 3145745 bytes, the size_bytes the POST log line must show.
  setup_.make_recording(3 * 1024 * 1024 + 17);
  auto& world = setup_.world;
  world.state->api_token.set_if_ok(std::string("  tok  "));
  world.state->key_id = " kid ";
  // Nothing is scripted here; the expected result {"id":7.5} has to come from the server's own
  // reply.
  auto result =
      world.call("upload_recording", R"({"path":")" + std::string(testing::kRecordingName) + R"("})");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(to_compact(*result), R"({"success":true,"data":{"id":7.5}})");

  Json requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const Json& r = requests[0];
  // A parse_error key means the server could not read the request; its text is printed on failure.
  ASSERT_FALSE(r.contains("parse_error")) << r["parse_error"];
  EXPECT_EQ(r["path"], "/api/upload");
  EXPECT_EQ(header(r, "authorization"), "Bearer tok");
  // header() returns text, so body_size is turned into a string for the comparison.
  EXPECT_EQ(header(r, "content-length"), std::to_string(r["body_size"].get<size_t>()));
  // "<absent>" from header() is how the missing Transfer-Encoding is checked.
  EXPECT_EQ(header(r, "transfer-encoding"), "<absent>");
  EXPECT_THAT(header(r, "content-type"), ::testing::StartsWith("multipart/form-data; boundary="));

  const Json& parts = r["parts"];
  ASSERT_EQ(parts.size(), 7u) << parts.dump(1);
  EXPECT_EQ(parts[0]["name"], "file");
  EXPECT_EQ(parts[0]["filename"], testing::kRecordingName);
  EXPECT_EQ(parts[0]["content_type"], "application/octet-stream");
  EXPECT_EQ(parts[0]["sha256"], sha256_hex(setup_.bytes));
  // email_parts comes from a second MIME reader; its hash of the file part must match as well.
  EXPECT_EQ(r["email_parts"][0]["sha256"], sha256_hex(setup_.bytes));
  std::vector<std::pair<std::string, std::string>> texts;
  for (size_t i = 1; i < parts.size(); ++i) {
    EXPECT_TRUE(parts[i]["content_type"].is_null()) << parts[i].dump();
    EXPECT_TRUE(parts[i]["filename"].is_null()) << parts[i].dump();
    // Text parts carry their value under "text" in this server's report.
    texts.emplace_back(parts[i]["name"], parts[i]["text"]);
  }
  // key id from the state (not the sidecar), values trimmed, the duration without ".0".
  EXPECT_EQ(texts, (std::vector<std::pair<std::string, std::string>>{{"key_id", "kid"},
                                                                     {"model", "SOAP"},
                                                                     {"session_id", "s1-α"},
                                                                     {"patient_folder_id", "42"},
                                                                     {"note_type", "progress_note"},
                                                                     {"duration_minutes", "30"}}));

  EXPECT_FALSE(std::filesystem::exists(setup_.recording()));
  EXPECT_FALSE(std::filesystem::exists(setup_.sidecar()));
  auto events = world.app->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_THAT(events[0],
              MatchesRegex("upload-finished \\{\"success\":true,\"uploaded_summary\":\\{\"path\":\"hist-"
                           "[0-9]+-s1α\",\"title\":\"Session\",.*\"duration_minutes\":30,\"status\":"
                           "\"processed\",\"attempts\":1,.*\"history_only\":true,.*"));
  auto lines = world.log_lines();
  ASSERT_EQ(lines.size(), 3u);
  // The first log line must end with the bare file name as the command received it.
  EXPECT_THAT(lines[0],
              MatchesRegex(".*\\]\\[UPLOAD\\] Command upload_recording path=recording_2025-01-31_14-05-09"
                           "\\.ogg\\.age"));
  EXPECT_THAT(lines[1], HasSubstr("][UPLOAD] POST " + server_.url() +
                                  "/api/upload file=" + setup_.recording().string() + " size_bytes=3145745"));
  EXPECT_THAT(lines[2], HasSubstr("][UPLOAD][OK] HTTP 201 URL=" + server_.url() +
                                  "/api/upload (session id confirmed in JSON)"));
}

TEST_F(UploadFlow, RecordingWithoutSidecarOrTokenSendsOnlyTheFileAndModel) {
  setup_.make_recording(1000, false);
  auto& world = setup_.world;
  world.state->last_recording_path.set_if_ok(setup_.recording());
  auto result = world.call("upload_last_recording");
  ASSERT_TRUE(result) << result.error();
  Json r = server_.requests()[0];
  // No token is set in this test, so the authorization header must be missing entirely.
  EXPECT_EQ(header(r, "authorization"), "<absent>");
  ASSERT_EQ(r["parts"].size(), 2u);
  EXPECT_EQ(r["parts"][1]["name"], "model");
  // With no sidecar metadata the finished event carries only success.
  EXPECT_EQ(world.app->events(), std::vector<std::string>{"upload-finished {\"success\":true}"});
  EXPECT_THAT(world.log_lines()[0],
              HasSubstr("][UPLOAD] Command upload_last_recording path=" + setup_.recording().string()));
}

TEST_F(UploadFlow, TokenIsNeverSentInClearToARemoteHost) {
  setup_.make_recording(100);
  auto& world = setup_.world;
  // Plain http to a non-loopback host: the call must fail before sending, and the error gives the
  // full upload URL.
  world.state->backend_url = "http://backend.example.invalid/";
  world.state->api_token.set_if_ok(std::string("tok"));
  auto result = world.call("upload_recording", R"({"path":")" + setup_.recording().string() + R"("})");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Upload request failed: refusing to send credentials over plain HTTP. URL: "
            "http://backend.example.invalid/api/upload");
  // The refused send still counts as one attempt in the sidecar.
  EXPECT_EQ(read_upload_sidecar(setup_.recording())->attempts, 1u);
}

}  // namespace
}  // namespace galvorue
