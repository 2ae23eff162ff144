// Nothing is lost: whatever goes wrong on the way, the recording's bytes and its sidecar
// stay, the sidecar records the attempt and the error, and only a confirmed upload
// removes them. Every fault runs through each of the four upload roads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "upload_test_support.h"

namespace galvorue {
namespace {

using std::chrono::milliseconds;
using testing::sha256_hex;

enum class Road { kUpload, kRetry, kLast, kBackground };

struct Fault {
  const char* label;
  Json reply;  // the double's scripted reply; null: no listener at all
  // The error must start with this ("{url}" stands for the upload URL).
  std::string prefix;
  std::string log_tag = "";  // an extra line of the reply check, when there is one
  bool confirms = false;
  // The client's time limit; a reply whose head arrives first gets a limit far past the time
  // the double takes to send its head, so the outcome never depends on the machine's load.
  std::chrono::milliseconds timeout{800};
};

// Test names and failure messages show a case by its label, not its bytes.
void PrintTo(const Fault& fault, std::ostream* os) { *os << fault.label; }
void PrintTo(Road road, std::ostream* os);

Json with(Json reply, const Json& extra) {
  reply.update(extra);
  return reply;
}

std::vector<Fault> faults() {
  const milliseconds kHeadFirst{2500};
  const std::string sent = "Upload request failed: ";
  const std::string body_read = "Failed reading response body: ";
  const Json confirm = testing::confirming_reply(7.5);
  const std::string empty =
      "Upload returned success HTTP status but an empty body (unexpected). Not treating as success.";
  return {
      {"refused", nullptr, {sent}},
      {"hang", {{"fault", "hang"}}, {sent}},
      {"delay_head", with(confirm, {{"delay", 5}}), {sent}},
      {"drip", with(confirm, {{"fault", "drip"}, {"drip_bps", 2}}), {body_read}, "", false, kHeadFirst},
      {"reset_mid_body", {{"fault", "reset_mid_body"}}, {sent}},
      {"close_after_request", {{"fault", "close"}}, {sent}},
      {"reset_after_request", {{"fault", "reset"}}, {sent}},
      {"head_then_hang", with(confirm, {{"fault", "head_then_hang"}}), {body_read}, "", false, kHeadFirst},
      {"short_body", with(confirm, {{"fault", "short_body"}}), {body_read}},
      {"server_error",
       {{"status", 500}, {"body", "<html>down</html>"}},
       {"Upload failed (HTTP 500): <html>down</html>. URL: {url}"},
       "[UPLOAD][ERROR] HTTP 500"},
      {"not_found",
       {{"status", 404}, {"body", "nope"}},
       {"Upload failed (HTTP 404): nope. URL: {url}"},
       "[UPLOAD][ERROR] HTTP 404"},
      {"unauthorized",
       {{"status", 401}, {"body", ""}},
       {"Upload failed (HTTP 401): . URL: {url}"},
       "[UPLOAD][ERROR] HTTP 401"},
      {"no_content", {{"status", 204}, {"body", ""}}, {empty}},
      {"blank", {{"status", 200}, {"body", " \n "}}, {empty}},
      {"malformed",
       {{"status", 200}, {"body", "{\"success\":tru"}},
       {"Upload response was not valid JSON (treating as failure so the local file is kept): "}},
      {"accepted_202",
       {{"status", 202}, {"body", "{\"success\":true,\"data\":{\"id\":7}}"}},
       {"Unexpected HTTP status 202 (expected 201 Created from GalvoRue upload). Not deleting local file."},
       "body_preview="},
      {"rejected",
       {{"status", 201}, {"body", "{\"success\":false,\"error\":\"quota\"}"}},
       {"Upload rejected: quota"},
       "success:false"},
      {"id_text",
       {{"status", 201}, {"body", "{\"success\":true,\"data\":{\"id\":\"7\"}}"}},
       {"Upload response missing data.id (session not confirmed; not deleting local file)."},
       "body_preview="},
      {"array",
       {{"status", 201}, {"body", "[]"}},
       {"Upload response was not a JSON object."},
       "body_preview="},
      {"success_text",
       {{"status", 201}, {"body", "{\"success\":\"false\",\"data\":{\"id\":1}}"}},
       {"Upload response missing success:true (not deleting local file)."},
       "body_preview="},
      {"redirect",
       {{"status", 302}, {"headers", {{"Location", "{second}"}}}, {"body", ""}},
       {"Upload failed (HTTP 302): . URL: {url}"},
       "[UPLOAD][ERROR] HTTP 302"},
      {"confirmed", confirm, {}, "", true},
  };
}

std::string road_name(Road road) {
  switch (road) {
    case Road::kUpload:
      return "upload_recording";
    case Road::kRetry:
      return "retry_upload";
    case Road::kLast:
      return "upload_last_recording";
    case Road::kBackground:
      return "background";
  }
  return "";
}

void PrintTo(Road road, std::ostream* os) { *os << road_name(road); }

// One pair of doubles for the whole table (starting Python per case costs more than the cases).
class UploadFaults : public ::testing::TestWithParam<std::tuple<Fault, Road>> {
 protected:
  static void SetUpTestSuite() {
    server_ = new testing::FakeBackend();
    second_ = new testing::FakeBackend();
  }
  static void TearDownTestSuite() {
    delete server_;
    delete second_;
  }
  void SetUp() override {
    server_->reset();
    second_->reset();
  }
  static testing::FakeBackend* server_;
  static testing::FakeBackend* second_;
};

testing::FakeBackend* UploadFaults::server_ = nullptr;
testing::FakeBackend* UploadFaults::second_ = nullptr;

TEST_P(UploadFaults, NothingIsLostAndOnlyAConfirmedUploadRemovesTheRecording) {
  const auto& [fault, road] = GetParam();
  testing::FakeBackend& server = *server_;
  testing::FakeBackend& second = *second_;
  std::string base = fault.reply.is_null() ? "http://127.0.0.1:" + std::to_string(testing::closed_port())
                                           : server.base_url();
  testing::UploadSetup setup(base);
  auto& world = setup.world;
  const std::string url = base + "/api/upload";
  setup.make_recording(6000);
  world.state->api_token.set_if_ok(std::string("tok"));
  world.state->last_recording_path.set_if_ok(setup.recording());
  const auto before = *read_upload_sidecar(setup.recording());
  world.commands(fault.timeout);

  if (!fault.reply.is_null()) {
    Json reply = fault.reply;
    if (reply.contains("headers")) reply["headers"]["Location"] = second.base_url() + "/api/upload";
    int copies = road == Road::kBackground ? 4 : 1;
    testing::script_uploads(server, Json(std::vector<Json>(copies, reply)));
  }

  auto started = std::chrono::steady_clock::now();
  Result<Json> result = std::unexpected(std::string("not run"));
  const std::string path_arg = R"({"path":")" + std::string(testing::kRecordingName) + R"("})";
  switch (road) {
    case Road::kUpload:
      result = world.call("upload_recording", path_arg);
      break;
    case Road::kRetry:
      result = world.call("retry_upload", path_arg);
      break;
    case Road::kLast:
      result = world.call("upload_last_recording");
      break;
    case Road::kBackground:
      result = world.call("upload_last_recording_background");
      ASSERT_TRUE(result) << result.error();
      EXPECT_TRUE(result->is_null());
      world.app->tasks_.join_all();
      break;
  }
  auto elapsed = std::chrono::steady_clock::now() - started;
  auto events = world.app->event_lines();

  if (fault.confirms) {
    if (road != Road::kBackground) {
      EXPECT_EQ(to_compact(*result), R"({"success":true,"data":{"id":7.5}})");
    }
    EXPECT_FALSE(std::filesystem::exists(setup.recording()));
    EXPECT_FALSE(std::filesystem::exists(setup.sidecar()));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_THAT(events[0], ::testing::StartsWith(
                               "upload-finished {\"success\":true,\"uploaded_summary\":{\"path\":\"hist-"));
    return;
  }

  // The recording is untouched and its sidecar records the failure.
  EXPECT_EQ(sha256_hex(testing::read_text(setup.recording())), sha256_hex(setup.bytes));
  auto after = read_upload_sidecar(setup.recording());
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(after->status, UploadStatus::kFailed);
  EXPECT_EQ(after->attempts, before.attempts + 1);
  EXPECT_EQ(after->session_id, before.session_id);
  ASSERT_TRUE(after->last_error);
  std::string error = *after->last_error;
  if (road == Road::kBackground) {
    const std::string lead = "Upload failed after 4 automatic attempts. Last error: ";
    ASSERT_THAT(error, ::testing::StartsWith(lead));
    error = error.substr(lead.size());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0],
              "upload-finished " + to_compact(Json{{"success", false}, {"error", *after->last_error}}));
    EXPECT_EQ(world.delay->pauses(), (std::vector<int>{3, 6, 9}));
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), error);
    EXPECT_TRUE(events.empty());
    // The client gave up by its own limit: a hanging double holds a reply for two minutes,
    // so the margin can be wide enough for a machine at any load.
    EXPECT_LT(elapsed, fault.timeout + std::chrono::seconds(30));
  }
  std::string prefix = fault.prefix;
  if (auto at = prefix.find("{url}"); at != std::string::npos) prefix.replace(at, 5, url);
  EXPECT_THAT(error, ::testing::StartsWith(prefix));
  if (error.starts_with("Upload request failed: ")) {
    EXPECT_THAT(error, ::testing::EndsWith(". URL: " + url));
  }
  auto log = testing::read_text(backend_log_path());
  if (!fault.log_tag.empty()) {
    EXPECT_THAT(log, ::testing::HasSubstr(fault.log_tag));
  }
  EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("tok")));
  // The redirect's target never saw the request (nor the token).
  if (std::string(fault.label) == "redirect") {
    EXPECT_TRUE(second.requests().empty());
  }
  // No sidecar outside the recordings folder.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(world.root.path()))
    if (entry.path().string().ends_with(".upload.json")) {
      EXPECT_EQ(entry.path().parent_path(), world.folder());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, UploadFaults,
                         ::testing::Combine(::testing::ValuesIn(faults()),
                                            ::testing::Values(Road::kUpload, Road::kRetry, Road::kLast,
                                                              Road::kBackground)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).label) + "_" +
                                  road_name(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace galvorue
