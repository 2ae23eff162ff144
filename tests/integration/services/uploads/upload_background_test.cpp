// The background upload: four attempts with pauses of 3, 6 and 9 s, values captured
// when the command runs, one event per task; and a crash at any moment loses nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "services/uploads/single_upload.h"
#include "upload_test_support.h"

namespace galvorue {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The log lines with their time stamps cut off.
std::vector<std::string> untimed(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  // Everything up to and including the first ']' is dropped; a line with no ']' gives npos + 1,
  // which wraps to 0, so the whole line is kept.
  for (const auto& line : lines) out.push_back(line.substr(line.find(']') + 1));
  return out;
}

class BackgroundUpload : public ::testing::Test {
 protected:
  // Declared before setup_, so it is constructed first and base_url() is ready when setup_ is
  // initialized.
  testing::FakeBackend server_;
  testing::UploadSetup setup_{server_.base_url()};
};

TEST_F(BackgroundUpload, SucceedsAtTheThirdAttemptWithTheValuesCapturedAtTheStart) {
  setup_.make_recording(6000);
  auto& world = setup_.world;
  world.state->api_token.set_if_ok(std::string("tok"));
  world.state->last_recording_path.set_if_ok(setup_.recording());
  // Only two failures are scripted; the expected log below shows the third reply is a 201.
  testing::script_uploads(server_,
                          Json::array({{{"status", 500}, {"body", "a"}}, {{"status", 503}, {"body", "b"}}}));
  std::vector<uint32_t> attempts_seen;
  // Runs at each backoff pause: it records the sidecar's attempts count, then signs out and
  // changes the model. The requests checked below still carry "Bearer tok" and "SOAP", so the task
  // uses values captured when the command ran.
  world.delay->on_wait([&](int) {
    attempts_seen.push_back(read_upload_sidecar(setup_.recording())->attempts);
    world.state->api_token.set_if_ok(std::nullopt);  // signed out meanwhile
    world.state->backend_model.set_if_ok("dap");
  });
  auto result = world.call("upload_last_recording_background");
  ASSERT_TRUE(result) << result.error();
  world.app->tasks_.join_all();

  // Three attempts need only the 3 s and 6 s pauses; the 9 s pause would come before a fourth.
  EXPECT_EQ(world.delay->pauses(), (std::vector<int>{3, 6}));
  // The sidecar's attempts stay at 0 between automatic attempts.
  EXPECT_EQ(attempts_seen, (std::vector<uint32_t>{0, 0}));
  EXPECT_FALSE(std::filesystem::exists(setup_.recording()));
  EXPECT_FALSE(std::filesystem::exists(setup_.sidecar()));
  auto events = world.app->event_lines();
  // Three attempts still produce exactly one event for the task.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_THAT(events[0], ::testing::StartsWith("upload-finished {\"success\":true,\"uploaded_summary\":{"));

  const std::string path = setup_.recording().string();
  const std::string url = server_.base_url() + "/api/upload";
  const std::string post = "[UPLOAD] POST " + url + " file=" + path + " size_bytes=6000";
  EXPECT_THAT(
      untimed(world.log_lines()),
      ElementsAre("[UPLOAD] Command upload_last_recording_background path=" + path + " file_size_bytes=6000",
                  post, "[UPLOAD][ERROR] HTTP 500 URL=" + url + " body=a",
                  "[UPLOAD][ERROR] attempt 1/4 path=" + path + ": Upload failed (HTTP 500): a. URL: " + url,
                  "[UPLOAD] auto-retry backoff 3s (attempt 2/4) path=" + path, post,
                  "[UPLOAD][ERROR] HTTP 503 URL=" + url + " body=b",
                  "[UPLOAD][ERROR] attempt 2/4 path=" + path + ": Upload failed (HTTP 503): b. URL: " + url,
                  "[UPLOAD] auto-retry backoff 6s (attempt 3/4) path=" + path, post,
                  "[UPLOAD][OK] HTTP 201 URL=" + url + " (session id confirmed in JSON)"));
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.header_values("Authorization"), std::vector<std::string>{"Bearer tok"});
    ASSERT_GE(r.parts.size(), 2u);
    EXPECT_EQ(r.parts[1].name, "model");
    EXPECT_EQ(r.parts[1].content, "SOAP");
  }
}

TEST_F(BackgroundUpload, EveryAttemptSendsTheFileThatWasCheckedNotWhatTheNameNowNames) {
  setup_.make_recording(5000);
  auto& world = setup_.world;
  testing::TempDir outside;
  testing::write_text(outside / "secret", "not a recording");
  world.state->last_recording_path.set_if_ok(setup_.recording());
  testing::script_uploads(server_, Json::array({{{"status", 500}, {"body", "a"}}}));
  // Before the retry, the recording's name is made a symlink to a file outside the folder.
  world.delay->on_wait([&](int) {
    std::filesystem::remove(setup_.recording());
    std::filesystem::create_symlink(outside / "secret", setup_.recording());
  });
  ASSERT_TRUE(world.call("upload_last_recording_background"));
  world.app->tasks_.join_all();

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    ASSERT_FALSE(r.parts.empty());
    // Both requests must carry the original bytes, so the retry does not send what the symlink now
    // points to.
    EXPECT_EQ(r.parts[0].sha256, testing::sha256_hex(setup_.bytes));
  }
  // The outside file must not be written through the link either.
  EXPECT_EQ(testing::read_text(outside / "secret"), "not a recording");
}

TEST_F(BackgroundUpload, MissingFileFailsFourTimesAndWritesNoSidecarForIt) {
  auto& world = setup_.world;
  // The path is set but no file is created there.
  world.state->last_recording_path.set_if_ok(setup_.recording());  // never written
  ASSERT_TRUE(world.call("upload_last_recording_background"));
  world.app->tasks_.join_all();
  // All four attempts fail, so all three pauses occur.
  EXPECT_EQ(world.delay->pauses(), (std::vector<int>{3, 6, 9}));
  const std::string message =
      "Upload failed after 4 automatic attempts. Last error: Failed to read file for upload: No such file or "
      "directory (os error 2)";
  EXPECT_EQ(world.app->event_lines(),
            std::vector<std::string>{"upload-finished " +
                                     to_compact(Json{{"success", false}, {"error", message}})});
  // Nothing is there to queue: a sidecar would list a recording that does not exist.
  EXPECT_FALSE(std::filesystem::exists(setup_.sidecar()));
  EXPECT_TRUE(server_.requests().empty());
  // The command's first log line reports size 0 for the missing file.
  EXPECT_THAT(world.log_lines()[0], HasSubstr("file_size_bytes=0"));
  EXPECT_EQ(untimed(world.log_lines()).back(),
            "[UPLOAD][ERROR] failed upload not recorded in its sidecar: no recording at " +
                setup_.recording().string());
}

// A child process uploads in a loop (most replies fail, so the sidecar is rewritten again
// and again) and is killed at a random moment. A missing recording must mean the double
// had begun sending the one confirming reply (its 201), and a sidecar left behind must
// still parse.
TEST_F(BackgroundUpload, KillingTheUploaderAtAnyMomentLosesNothing) {
  // A fixed seed makes the reply delays and kill moments the same on every run.
  std::mt19937 rng(12345);
  for (int iteration = 0; iteration < 50; ++iteration) {
    server_.reset();
    Json script = Json::array();
    for (int i = 0; i < 6; ++i)
      script.push_back({{"status", 500}, {"body", std::string(3000, 'e')}, {"delay", (rng() % 20) / 1000.0}});
    script.push_back({{"status", 201}, {"body", "{\"success\":true,\"data\":{\"id\":1}}"}, {"delay", 0.01}});
    testing::script_uploads(server_, script);
    setup_.make_recording(20000);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child starts with a copy of the parent's memory; it tries up to 10 times, stopping at
    // the first success.
    if (child == 0) {
      CommandContext ctx{setup_.world.state, setup_.world.app};
      for (int i = 0; i < 10; ++i)
        if (upload_recording_core(ctx, testing::kRecordingName, setup_.world.deps())) break;
      ::_exit(0);
    }
    // The child is killed after 0 to 149 ms, at any point of its loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 150));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    bool confirmed = false;
    // The upload counts as confirmed if any request was answered with 201.
    for (const auto& r : server_.requests()) confirmed = confirmed || r.reply_status == 201;
    if (!std::filesystem::exists(setup_.recording())) {
      EXPECT_TRUE(confirmed) << "iteration " << iteration << ": recording gone without a confirmed upload";
    } else {
      // A surviving recording must still hold exactly its original bytes.
      EXPECT_EQ(testing::read_text(setup_.recording()), setup_.bytes) << "iteration " << iteration;
    }
    if (std::filesystem::exists(setup_.sidecar())) {
      auto sidecar = read_upload_sidecar(setup_.recording());
      EXPECT_TRUE(sidecar) << "iteration " << iteration << ": " << sidecar.error();
    }
    // The error_code form keeps a missing sidecar from throwing.
    std::error_code ec;
    std::filesystem::remove(setup_.sidecar(), ec);
  }
}

}  // namespace
}  // namespace galvorue
