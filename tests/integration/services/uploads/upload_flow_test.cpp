// Uploads against the backend double on loopback: the bytes on the wire, and what a
// confirmed upload removes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "services/uploads/single_upload.h"
#include "upload_test_support.h"

namespace galvorue {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testing::sha256_hex;
using namespace std::chrono_literals;

class UploadFlow : public ::testing::Test {
 protected:
  testing::FakeBackend server_;
  testing::UploadSetup setup_{server_.base_url()};
};

TEST_F(UploadFlow, MultipartCarriesTheFileAndMetadataExactlyAndSuccessRemovesBoth) {
  // An odd size just past 3 MiB: 3 * 1048576 + 17 = 3145745 bytes, the figure the POST log line
  // must report as size_bytes.
  setup_.make_recording(3 * 1024 * 1024 + 17);
  auto& world = setup_.world;
  // The token is padded with spaces, yet the authorization header below must read exactly "Bearer
  // tok", so the upload has to trim it before use.
  world.state->api_token.set_if_ok(std::string("  tok  "));
  world.state->key_id = " kid ";
  // One scripted reply for the upload route confirms with the fractional id 7.5, which the call's
  // result must echo unchanged as {"id":7.5}.
  testing::script_uploads(server_, Json::array({testing::confirming_reply(7.5)}));
  // The argument is an absolute path outside the recordings folder whose last component is the
  // recording's name; the expectations below still see the folder's recording read, sent and
  // removed.
  auto result = world.call("upload_recording",
                           R"({"path":"/elsewhere/x/../)" + std::string(testing::kRecordingName) + R"("})");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(to_compact(*result), R"({"success":true,"data":{"id":7.5}})");

  // Exactly one recorded request means nothing was retried after the confirming reply.
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  // The complete flag, the closed multipart and the empty error lists together mean the double
  // read the whole body through its closing boundary with no parse complaints.
  EXPECT_TRUE(r.complete);
  EXPECT_TRUE(r.multipart_errors.empty()) << ::testing::PrintToString(r.multipart_errors);
  EXPECT_TRUE(r.multipart_closed);
  EXPECT_TRUE(r.email_errors.empty()) << ::testing::PrintToString(r.email_errors);
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/api/upload");
  EXPECT_EQ(r.header_values("authorization"), std::vector<std::string>{"Bearer tok"});
  // Content-Length must equal the bytes the double actually read, and no Transfer-Encoding may
  // appear, so the body goes with a known length rather than chunked.
  EXPECT_EQ(r.header("content-length"), std::to_string(r.body_size));
  EXPECT_TRUE(r.header_values("transfer-encoding").empty());
  EXPECT_FALSE(r.chunked);
  EXPECT_THAT(r.header("content-type").value_or("<absent>"),
              ::testing::StartsWith("multipart/form-data; boundary="));

  const auto& parts = r.parts;
  // Seven parts: the file first, then six text fields in the fixed order checked through texts
  // below.
  ASSERT_EQ(parts.size(), 7u);
  EXPECT_EQ(parts[0].name, "file");
  EXPECT_EQ(parts[0].filename, testing::kRecordingName);
  EXPECT_EQ(parts[0].content_type, "application/octet-stream");
  EXPECT_EQ(parts[0].size, setup_.bytes.size());
  EXPECT_EQ(parts[0].sha256, sha256_hex(setup_.bytes));
  // Python's own MIME parser reads the same file part, byte for byte.
  ASSERT_EQ(r.email_parts.size(), parts.size());
  EXPECT_EQ(r.email_parts[0].name, "file");
  EXPECT_EQ(r.email_parts[0].filename, testing::kRecordingName);
  EXPECT_EQ(r.email_parts[0].sha256, sha256_hex(setup_.bytes));
  // Holds (name, content) for each non-file part; value_or("?") turns a missing name or content
  // into "?", so the vector comparison fails readably instead of throwing.
  std::vector<std::pair<std::string, std::string>> texts;
  // Each text part must have neither content type nor filename, and the second parser must agree
  // on its name and hash; streaming i names the failing part.
  for (size_t i = 1; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i].content_type, std::nullopt) << i;
    EXPECT_EQ(parts[i].filename, std::nullopt) << i;
    EXPECT_EQ(r.email_parts[i].name, parts[i].name) << i;
    EXPECT_EQ(r.email_parts[i].sha256, parts[i].sha256) << i;
    texts.emplace_back(parts[i].name.value_or("?"), parts[i].content.value_or("?"));
  }
  // key id from the state (not the sidecar), values trimmed, the duration without ".0".
  EXPECT_EQ(texts, (std::vector<std::pair<std::string, std::string>>{{"key_id", "kid"},
                                                                     {"model", "SOAP"},
                                                                     {"session_id", "s1-α"},
                                                                     {"patient_folder_id", "42"},
                                                                     {"note_type", "progress_note"},
                                                                     {"duration_minutes", "30"}}));

  // A confirmed upload removes both the recording and its ".upload.json" sidecar.
  EXPECT_FALSE(std::filesystem::exists(setup_.recording()));
  EXPECT_FALSE(std::filesystem::exists(setup_.sidecar()));
  auto events = world.app->event_lines();
  ASSERT_EQ(events.size(), 1u);
  // The summary path must be "hist-", digits, then "s1α", the session id with its spaces and
  // hyphen gone; status must be processed after one attempt.
  EXPECT_THAT(events[0],
              MatchesRegex("upload-finished \\{\"success\":true,\"uploaded_summary\":\\{\"path\":\"hist-"
                           "[0-9]+-s1α\",\"title\":\"Session\",.*\"duration_minutes\":30,\"status\":"
                           "\"processed\",\"attempts\":1,.*\"history_only\":true,.*"));
  auto lines = world.log_lines();
  // Three log lines in order: the command, the POST with its byte size, and the OK with HTTP 201.
  ASSERT_EQ(lines.size(), 3u);
  // The confined path, not the argument as given.
  EXPECT_THAT(lines[0],
              ::testing::EndsWith("][UPLOAD] Command upload_recording path=" + setup_.recording().string()));
  EXPECT_THAT(lines[1], HasSubstr("][UPLOAD] POST " + server_.base_url() +
                                  "/api/upload file=" + setup_.recording().string() + " size_bytes=3145745"));
  EXPECT_THAT(lines[2], HasSubstr("][UPLOAD][OK] HTTP 201 URL=" + server_.base_url() +
                                  "/api/upload (session id confirmed in JSON)"));
}

TEST_F(UploadFlow, RecordingWithoutSidecarSendsOnlyTheFileAndModel) {
  // No sidecar is written, so there is no session, folder, note type or duration to send; only the
  // file and the model part remain.
  setup_.make_recording(1000, false);
  auto& world = setup_.world;
  // upload_last_recording takes no path argument; it reads the recording from last_recording_path,
  // set here.
  world.state->last_recording_path.set_if_ok(setup_.recording());
  auto result = world.call("upload_last_recording");
  ASSERT_TRUE(result) << result.error();
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.header_values("authorization"), std::vector<std::string>{"Bearer tok"});
  ASSERT_EQ(r.parts.size(), 2u);
  EXPECT_EQ(r.parts[1].name, "model");
  EXPECT_EQ(r.parts[1].content, "SOAP");
  // With no sidecar metadata the finished event carries only success, with no uploaded_summary.
  EXPECT_EQ(world.app->event_lines(), std::vector<std::string>{"upload-finished {\"success\":true}"});
  EXPECT_THAT(world.log_lines()[0],
              HasSubstr("][UPLOAD] Command upload_last_recording path=" + setup_.recording().string()));
}

TEST_F(UploadFlow, TokenIsNeverSentInClearToARemoteHost) {
  setup_.make_recording(100);
  auto& world = setup_.world;
  // Plain http to a non-loopback host: the call must fail before anything is sent, and the error
  // names the full upload URL.
  world.state->backend_url = "http://backend.example.invalid/";
  world.state->api_token.set_if_ok(std::string("tok"));
  auto result = world.call("upload_recording", R"({"path":")" + setup_.recording().string() + R"("})");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Upload request failed: refusing to send credentials over plain HTTP. URL: "
            "http://backend.example.invalid/api/upload");
  // The refused send still counts as an attempt in the sidecar.
  EXPECT_EQ(read_upload_sidecar(setup_.recording())->attempts, 1u);
}

TEST_F(UploadFlow, AConfirmedRecordingThatCannotBeRemovedStaysInTheQueueWithItsError) {
  setup_.make_recording(1000);
  auto& world = setup_.world;
  Json slow = testing::confirming_reply(7);
  // The double holds its confirmation for 1.5 s, leaving the swap thread a window between the
  // request arriving and the reply.
  slow["delay"] = 1.5;
  testing::script_uploads(server_, Json::array({slow}));
  // While the backend holds its reply, a folder takes the recording's place: its removal
  // then fails for every account, root included.
  std::thread swap([&] {
    // Polls every 5 ms, at most 1000 times (about 5 s), until the double has recorded the request;
    // only then is the file swapped.
    for (int i = 0; i < 1000 && server_.requests().empty(); ++i) std::this_thread::sleep_for(5ms);
    std::filesystem::remove(setup_.recording());
    // Removing the file and creating a directory under the same name makes the later deletion of
    // the recording hit a directory.
    std::filesystem::create_directory(setup_.recording());
  });
  auto result =
      world.call("upload_recording", R"({"path":")" + std::string(testing::kRecordingName) + R"("})");
  // Joined before any assertion so the thread is finished with setup_ before the checks read the
  // folder.
  swap.join();
  ASSERT_TRUE(result) << result.error();
  // One finished event still goes out although the local deletion failed.
  EXPECT_EQ(world.app->event_lines().size(), 1u);

  auto queue = world.call("list_upload_queue");
  ASSERT_TRUE(queue) << queue.error();
  ASSERT_EQ(queue->size(), 1u);
  EXPECT_EQ((*queue)[0]["recording_path"], setup_.recording().string());
  EXPECT_EQ((*queue)[0]["status"], "uploaded");
  EXPECT_EQ((*queue)[0]["attempts"], 1);
  // The queue keeps the sidecar's session id with its spaces (" s1-α "), while the value sent on
  // the wire was trimmed.
  EXPECT_EQ((*queue)[0]["session_id"], " s1-α ");
  EXPECT_EQ((*queue)[0]["last_error"],
            "Uploaded, but the local file could not be removed: Is a directory (os error 21)");
  // The last log line reports the failed delete with the path and the OS error text.
  auto lines = world.log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.back(),
              HasSubstr("][UPLOAD][ERROR] local file delete after success failed: Failed removing " +
                        setup_.recording().string() + ": Is a directory (os error 21)"));
}

TEST_F(UploadFlow, WithoutATokenNothingIsSentAndTheRecordingWaitsForSignIn) {
  // Each command gets its own UploadSetup on the shared server, so requests_before lets the count
  // check ignore requests from earlier iterations.
  for (const char* command :
       {"upload_recording", "retry_upload", "upload_last_recording", "upload_last_recording_background"}) {
    SCOPED_TRACE(command);
    const size_t requests_before = server_.requests().size();
    testing::UploadSetup setup(server_.base_url());
    setup.make_recording(4000);
    auto& world = setup.world;
    // A whitespace-only token counts as no token: nothing may be sent.
    world.state->api_token.set_if_ok(std::string("  "));
    // Set for the two commands that take no path argument.
    world.state->last_recording_path.set_if_ok(setup.recording());
    const std::string path_arg = R"({"path":")" + std::string(testing::kRecordingName) + R"("})";
    auto result = world.call(command, path_arg);
    // Waits for the background command's task, so its event and sidecar write are visible to the
    // checks below.
    world.app->tasks_.join_all();
    // The background command answers success at once and reports the sign-in message by event; the
    // other three return it as their error.
    if (std::string_view(command) == "upload_last_recording_background") {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(world.app->event_lines(),
                std::vector<std::string>{std::string(R"(upload-finished {"success":false,"error":")") +
                                         kSignInNeededText + "\"}"});
    } else {
      // An unexpected success becomes the text "sent", which then fails the comparison.
      EXPECT_EQ(result ? "sent" : result.error(), kSignInNeededText);
    }
    EXPECT_EQ(server_.requests().size(), requests_before);
    // The refusal leaves the entry pending with the sign-in message as last_error and attempts
    // still 0; unlike the plain-HTTP refusal above, it is not counted as an attempt.
    auto entry = read_upload_sidecar(setup.recording());
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->status, UploadStatus::kPending);
    EXPECT_EQ(entry->last_error, std::optional<std::string>(kSignInNeededText));
    EXPECT_EQ(entry->attempts, 0u);

    // Once an account is signed in it goes.
    world.state->api_token.set_if_ok(std::string("tok"));
    // With a real token, retry_upload sends exactly one request with the header and removes the
    // recording.
    auto sent = world.call("retry_upload", path_arg);
    ASSERT_TRUE(sent) << sent.error();
    ASSERT_EQ(server_.requests().size(), requests_before + 1);
    EXPECT_EQ(server_.requests().back().header_values("authorization"),
              std::vector<std::string>{"Bearer tok"});
    EXPECT_FALSE(std::filesystem::exists(setup.recording()));
  }
}

}  // namespace
}  // namespace galvorue
