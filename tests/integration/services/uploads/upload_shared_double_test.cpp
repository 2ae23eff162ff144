// The same upload checked by the team's backend double, whose own multipart reader
// records every part with its SHA-256.
#include <gtest/gtest.h>

#include "support/fake_backend.h"
#include "upload_test_support.h"

namespace galvorue {
namespace {

TEST(UploadAgainstBackendDouble, PartsArriveInOrderWithTheFileBytesUnchanged) {
  testing::FakeBackend backend;
  ASSERT_TRUE(backend.running());
  // The base URL carries a trailing "//" and upload_path below has no leading slash, yet the
  // request path must be exactly "/api/upload", so joining the two must leave a single slash.
  testing::UploadSetup setup(backend.base_url() + "//");
  // 200 * 1024 + 3 = 204803 bytes of seeded random data, compared by size and SHA-256.
  setup.make_recording(200 * 1024 + 3);
  setup.world.state->api_token.set_if_ok(std::string("tok"));
  setup.world.state->upload_path = "api/upload";
  // retry_upload is given the absolute recording path here.
  auto result = setup.world.call("retry_upload", R"({"path":")" + setup.recording().string() + R"("})");
  ASSERT_TRUE(result) << result.error();

  auto requests = backend.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/api/upload");
  EXPECT_EQ(r.header("authorization"), "Bearer tok");
  EXPECT_FALSE(r.chunked);
  // The declared content length must match the bytes read, with no chunking.
  EXPECT_EQ(r.content_length, r.body_size);
  EXPECT_TRUE(r.multipart_errors.empty());
  EXPECT_TRUE(r.multipart_closed);
  // Six parts: no key id is set on the state here, and the expected text fields have no key_id.
  ASSERT_EQ(r.parts.size(), 6u);
  EXPECT_EQ(r.parts[0].name, "file");
  EXPECT_EQ(r.parts[0].filename, testing::kRecordingName);
  EXPECT_EQ(r.parts[0].content_type, "application/octet-stream");
  EXPECT_EQ(r.parts[0].sha256, testing::sha256_hex(setup.bytes));
  EXPECT_EQ(r.parts[0].size, setup.bytes.size());
  std::vector<std::pair<std::string, std::string>> texts;
  for (size_t i = 1; i < r.parts.size(); ++i) {
    EXPECT_EQ(r.parts[i].content_type, std::nullopt);
    texts.emplace_back(r.parts[i].name.value_or("?"), r.parts[i].content.value_or("?"));
  }
  EXPECT_EQ(texts, (std::vector<std::pair<std::string, std::string>>{{"model", "SOAP"},
                                                                     {"session_id", "s1-α"},
                                                                     {"patient_folder_id", "42"},
                                                                     {"note_type", "progress_note"},
                                                                     {"duration_minutes", "30"}}));
  // No reply is scripted, so the double's default confirmation applies, and the recording is still
  // removed.
  EXPECT_FALSE(std::filesystem::exists(setup.recording()));
}

}  // namespace
}  // namespace galvorue
