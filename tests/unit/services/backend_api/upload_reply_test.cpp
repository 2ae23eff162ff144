#include "services/backend_api/upload_reply.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/backend_log.h"
#include "support/fakes.h"

namespace galvorue {
namespace {

constexpr const char* kUrl = "http://127.0.0.1:9/api/upload";

struct ReplyCase {
  const char* label;
  long status;
  std::string body;
  std::string error;     // empty: accepted
  std::string log_line;  // the tagged line after the time stamp, empty: none besides OK
};

// Test names and failure messages show a case by its label.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.label; }

class UploadReplyCheck : public ::testing::TestWithParam<ReplyCase> {
 protected:
  void SetUp() override { set_backend_log_dir(state_.path()); }
  testing::TempDir state_;
};

TEST_P(UploadReplyCheck, JudgesStatusAndBody) {
  const ReplyCase& c = GetParam();
  auto result = judge_upload_reply(c.status, c.body, kUrl);
  std::string log = testing::read_text(backend_log_path());
  if (c.error.empty()) {
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, Json::parse(c.body));
    EXPECT_THAT(log, ::testing::EndsWith("][UPLOAD][OK] HTTP " + std::to_string(c.status) + " URL=" + kUrl +
                                         " (session id confirmed in JSON)\n"));
    return;
  }
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), c.error);
  if (c.log_line.empty())
    EXPECT_EQ(log, "");
  else
    EXPECT_THAT(log, ::testing::EndsWith("]" + c.log_line + "\n"));
}

// A confirming reply with a member nested far deeper than any reply needs.
const std::string kDeepReply =
    R"({"success":true,"data":{"id":1},"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
const std::string kPreviewSource = std::string(230, 'a') + "é" + std::string(10, 'b');  // 241 characters

INSTANTIATE_TEST_SUITE_P(
    Table, UploadReplyCheck,
    ::testing::Values(
        ReplyCase{"created", 201, R"({"success":true,"data":{"id":7}})", "", ""},
        ReplyCase{"fractional_id_ok", 200, R"({"success":true,"data":{"id":7.5},"x":1})", "", ""},
        ReplyCase{"server_error_whole_body", 500, " <html>\n oops </html>\n",
                  "Upload failed (HTTP 500):  <html>\n oops </html>\n. URL: " + std::string(kUrl),
                  "[UPLOAD][ERROR] HTTP 500 URL=" + std::string(kUrl) + " body= <html>\\n oops </html>\\n"},
        ReplyCase{"redirect", 302, "", "Upload failed (HTTP 302): . URL: " + std::string(kUrl),
                  "[UPLOAD][ERROR] HTTP 302 URL=" + std::string(kUrl) + " body="},
        ReplyCase{
            "no_content", 204, "",
            "Upload returned success HTTP status but an empty body (unexpected). Not treating as success.",
            ""},
        ReplyCase{
            "whitespace", 200, " \n\t ",
            "Upload returned success HTTP status but an empty body (unexpected). Not treating as success.",
            ""},
        ReplyCase{"repeated_key_last_wins", 201, R"({"success":false,"success":true,"data":{"id":7}})", "",
                  ""},
        ReplyCase{
            "id_beyond_a_double", 201, R"({"success":true,"data":{"id":1e400}})",
            "Upload response was not valid JSON (treating as failure so the local file is kept): number "
            "overflow parsing '1e400'. Preview: {\"success\":true,\"data\":{\"id\":1e400}}",
            ""},
        ReplyCase{
            "nested_too_deep", 201, kDeepReply,
            "Upload response was not valid JSON (treating as failure so the local file is kept): nesting "
            "deeper than 64 levels. Preview: " +
                kDeepReply.substr(0, 240),
            ""},
        ReplyCase{"malformed", 200, R"({"success":tru)",
                  "Upload response was not valid JSON (treating as failure so the local file is kept): parse "
                  "error at "
                  "line 1, column 15: syntax error while parsing value - invalid literal; last read: "
                  "'\"success\":tru'. Preview: {\"success\":tru",
                  ""},
        ReplyCase{
            "accepted_202", 202, R"({"success":true,"data":{"id":7}})",
            "Unexpected HTTP status 202 (expected 201 Created from GalvoRue upload). Not deleting local "
            "file.",
            "[UPLOAD][ERROR] Unexpected HTTP status 202 (expected 201 Created from GalvoRue upload). Not "
            "deleting local file. URL=" +
                std::string(kUrl) + " body_preview={\"success\":true,\"data\":{\"id\":7}}"},
        ReplyCase{"rejected_with_error", 201, R"({"success":false,"error":"quota"})",
                  "Upload rejected: quota",
                  "[UPLOAD][ERROR] success:false URL=" + std::string(kUrl) + " msg=quota"},
        ReplyCase{
            "rejected_error_not_text", 201, R"({"success":false,"error":3})",
            "Upload rejected: Server reported success: false",
            "[UPLOAD][ERROR] success:false URL=" + std::string(kUrl) + " msg=Server reported success: false"},
        ReplyCase{"success_as_text", 201, R"({"success":"false","data":{"id":1}})",
                  "Upload response missing success:true (not deleting local file).",
                  "[UPLOAD][ERROR] Upload response"
                  " missing success:true (not deleting local file). URL=" +
                      std::string(kUrl) + " body_preview={\"success\":\"false\",\"data\":{\"id\":1}}"},
        ReplyCase{"array", 201, "[1]", "Upload response was not a JSON object.",
                  "[UPLOAD][ERROR] Upload response was not a JSON object. URL=" + std::string(kUrl) +
                      " body_preview=[1]"},
        ReplyCase{"no_data", 201, R"({"success":true})",
                  "Upload response missing data object (not deleting local file).",
                  "[UPLOAD][ERROR] Upload response missing data object (not deleting local file). URL=" +
                      std::string(kUrl) + " body_preview={\"success\":true}"},
        ReplyCase{"id_as_text", 201, R"({"success":true,"data":{"id":"7"}})",
                  "Upload response missing data.id (session not confirmed; not deleting local file).",
                  "[UPLOAD][ERROR] Upload response missing data.id (session not confirmed; not deleting "
                  "local file)."
                  " URL=" +
                      std::string(kUrl) + " body_preview={\"success\":true,\"data\":{\"id\":\"7\"}}"},
        ReplyCase{"id_null", 201, R"({"success":true,"data":{"id":null}})",
                  "Upload response missing data.id (session not confirmed; not deleting local file).",
                  "[UPLOAD][ERROR] Upload response missing data.id (session not confirmed; not deleting "
                  "local file)."
                  " URL=" +
                      std::string(kUrl) + " body_preview={\"success\":true,\"data\":{\"id\":null}}"},
        ReplyCase{"long_non_json_preview", 200, "  " + kPreviewSource + "  ",
                  "Upload response was not valid JSON (treating as failure so the local file is kept): parse "
                  "error at "
                  "line 1, column 1: syntax error while parsing value - invalid literal; last read: 'a'. "
                  "Preview: " +
                      std::string(230, 'a') + "é" + std::string(9, 'b'),
                  ""}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.label); });

TEST(UploadReplyValidation, PreviewOfRefusalIsTwoHundredCharacters) {
  testing::TempDir state;
  set_backend_log_dir(state.path());
  std::string body = R"({"success":true,"pad":")" + std::string(300, 'x') + "\"}";
  ASSERT_FALSE(judge_upload_reply(201, body, kUrl));
  std::string log = testing::read_text(backend_log_path());
  auto preview = log.substr(log.find("body_preview=") + 13);
  EXPECT_EQ(preview, body.substr(0, 200) + "\n");
}

}  // namespace
}  // namespace galvorue
