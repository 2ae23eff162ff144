// A failed upload is recorded in the recording's sidecar; when that write fails too, the
// log says so instead of leaving the queue showing an attempt that never happened.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/scope.h"
#include "upload_test_support.h"
#include "util/os_error.h"

namespace galvorue {
namespace {

using ::testing::Contains;

class UploadStatusWrite : public ::testing::TestWithParam<const char*> {
 protected:
  testing::FakeBackend server_;
  testing::UploadSetup setup_{server_.base_url()};
};

// A folder where the sidecar belongs cannot be read or replaced, by root neither.
TEST_P(UploadStatusWrite, AFailedUploadWhoseStatusCannotBeWrittenIsLogged) {
  setup_.make_recording(100, /*with_sidecar=*/false);
  std::filesystem::create_directory(setup_.sidecar());
  auto& world = setup_.world;
  world.state->last_recording_path.set_if_ok(setup_.recording());
  const Json refusal = {{"status", 500}, {"body", "down"}};
  testing::script_uploads(server_, Json::array({refusal, refusal, refusal, refusal}));  // every attempt

  auto reply = world.call(GetParam(), R"({"path":")" + std::string(testing::kRecordingName) + R"("})");
  world.app->tasks_.join_all();

  // The background upload answers at once and tells its outcome by event.
  EXPECT_EQ(reply.has_value(), std::string_view(GetParam()) == "upload_last_recording_background");

  EXPECT_TRUE(std::filesystem::is_directory(setup_.sidecar()));
  std::vector<std::string> untimed;
  for (const auto& line : world.log_lines()) untimed.push_back(line.substr(line.find(']') + 1));
  EXPECT_THAT(untimed,
              Contains("[UPLOAD][ERROR] failed upload not recorded in its sidecar: Failed reading upload "
                       "sidecar: " +
                       os_error_text(EISDIR)));
}

INSTANTIATE_TEST_SUITE_P(Roads, UploadStatusWrite,
                         ::testing::Values("upload_recording", "upload_last_recording_background"));

// The page listed the queue while signed in; its upload of an entry arrives after the
// sign-out, when the current folder is the signed-out one.
class UploadAfterSignOut : public ::testing::TestWithParam<const char*> {
 protected:
  testing::UploadWorld world_;
};

TEST_P(UploadAfterSignOut, LeavesNoStrayAttemptInTheSignedOutFolder) {
  world_.state->recordings_scope.set_if_ok(RecordingsScope::account("acc_0123456789abcdef"));
  ASSERT_TRUE(ensure_recordings_dir(*world_.state));
  const auto account = current_recordings_dir(*world_.state);
  const auto recording = account / testing::kRecordingName;
  testing::write_text(recording, "audio");
  ASSERT_TRUE(ensure_upload_sidecar(recording.string(), std::nullopt, std::nullopt));
  const std::string before = testing::read_text(recording.string() + ".upload.json");
  auto queue = world_.call("list_upload_queue");
  ASSERT_TRUE(queue) << queue.error();
  const std::string listed = queue->at(0).at("recording_path").get<std::string>();

  ASSERT_TRUE(world_.call("clear_session"));
  auto reply = world_.call(GetParam(), to_compact(Json{{"path", listed}}));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Failed to read file for upload: " + os_error_text(ENOENT));

  const auto signed_out = current_recordings_dir(*world_.state);
  ASSERT_EQ(signed_out, world_.folder() / ".signed-out");
  EXPECT_TRUE(std::filesystem::is_empty(signed_out));
  EXPECT_EQ(testing::read_text(recording.string() + ".upload.json"), before);
  EXPECT_EQ(testing::read_text(recording), "audio");
}

INSTANTIATE_TEST_SUITE_P(Roads, UploadAfterSignOut, ::testing::Values("upload_recording", "retry_upload"));

}  // namespace
}  // namespace galvorue
