// Uploads that must stop before anything is logged, written or sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/recorder/recordings_in_flight.h"
#include "services/uploads/single_upload.h"
#include "services/uploads/upload_registry.h"
#include "support/poison.h"
#include "support/upload_fakes.h"

namespace galvorue {
namespace {

using testing::write_text;

using testing::poison;

class UploadRefusals : public ::testing::Test {
 protected:
  // Checks that nothing was logged, no event was emitted, and that the folder's emptiness is
  // unchanged from folder_was_empty_.
  void expect_untouched(const std::string& what) {
    EXPECT_FALSE(std::filesystem::exists(backend_log_path())) << what;
    EXPECT_TRUE(world_.app->event_lines().empty()) << what;
    // A directory iterator equal to the end iterator means the folder has no entries.
    EXPECT_EQ(std::filesystem::directory_iterator(world_.folder()) == std::filesystem::directory_iterator(),
              folder_was_empty_)
        << what;
  }
  testing::UploadWorld world_;
  // Tests that create a recording set this to false, so expect_untouched expects that file and
  // nothing more.
  bool folder_was_empty_ = true;
};

TEST_F(UploadRefusals, PathsOutsideTheRecordingsAreRefused) {
  testing::TempDir outside;
  write_text(outside / "id_ed25519", "secret");
  // Both commands share the same name check and error text.
  for (const char* command : {"upload_recording", "retry_upload"}) {
    for (std::string path :
         {(outside / "id_ed25519").string(), std::string("notes.txt"), std::string(""), std::string(".."),
          std::string("a.ogg.age.upload.json"), outside.path().string() + "/"}) {
      auto result = world_.call(command, to_compact(Json{{"path", path}}));
      ASSERT_FALSE(result) << path;
      EXPECT_EQ(result.error(), "Invalid file name") << path;
    }
  }
  expect_untouched("outside");
  // No sidecar appears beside the outside file.
  EXPECT_FALSE(std::filesystem::exists(outside / "id_ed25519.upload.json"));
  // An argument object with no path fails with an error that mentions the field.
  auto missing_arg = world_.call("upload_recording", "{}");
  ASSERT_FALSE(missing_arg);
  EXPECT_THAT(missing_arg.error(), ::testing::HasSubstr("path"));
}

TEST_F(UploadRefusals, TheRecordingBeingWrittenCannotBeUploaded) {
  auto recording = world_.folder() / "recording_2025-01-31_14-05-09.ogg.age";
  write_text(recording, "still growing");
  folder_was_empty_ = false;
  // The current, recording and last paths all name the file, so every command, including the
  // last-recording ones, reaches it.
  world_.state->current_recording_path.set_if_ok(recording);
  world_.state->is_recording.set_if_ok(true);
  world_.state->last_recording_path.set_if_ok(recording);
  for (const char* command :
       {"upload_recording", "upload_last_recording", "upload_last_recording_background"}) {
    auto result = world_.call(command, R"({"path":"recording_2025-01-31_14-05-09.ogg.age"})");
    ASSERT_FALSE(result) << command;
    EXPECT_EQ(result.error(), kStillRecordingText) << command;
  }
  world_.app->tasks_.join_all();
  expect_untouched("recording");
  // 13 is the length of "still growing", so the file was not changed.
  EXPECT_EQ(std::filesystem::file_size(recording), 13u);
}

TEST_F(UploadRefusals, ARecordingStillClosingAfterItsStopCannotBeUploaded) {
  // After the stop the state says "not recording", but the finisher still writes the file.
  auto recording = world_.folder() / "recording_2025-01-31_14-05-09.ogg.age";
  write_text(recording, "last chunk pending");
  folder_was_empty_ = false;
  world_.state->last_recording_path.set_if_ok(recording);
  {
    // The guard is held for the whole loop, and is released when the block ends.
    auto closing = recordings_in_flight().enter(recording);
    for (const char* command : {"upload_recording", "retry_upload", "upload_last_recording"}) {
      auto result = world_.call(command, R"({"path":"recording_2025-01-31_14-05-09.ogg.age"})");
      ASSERT_FALSE(result) << command;
      EXPECT_EQ(result.error(), kStillRecordingText) << command;
    }
  }
  world_.app->tasks_.join_all();
  expect_untouched("closing");
  // Destroying the guard takes the path out of the in-flight set.
  EXPECT_FALSE(recordings_in_flight().is_writing(recording));
}

TEST_F(UploadRefusals, OneUploadPerRecordingAtATime) {
  auto recording = world_.folder() / "a.ogg.age";
  write_text(recording, "audio");
  folder_was_empty_ = false;
  world_.state->last_recording_path.set_if_ok(recording);
  // While this ticket lives, the recording counts as being uploaded, and every command is refused.
  auto ticket = try_begin_upload(recording);
  ASSERT_TRUE(ticket);
  for (const char* command :
       {"upload_recording", "retry_upload", "upload_last_recording", "upload_last_recording_background"}) {
    auto result = world_.call(command, R"({"path":"a.ogg.age"})");
    ASSERT_FALSE(result) << command;
    EXPECT_EQ(result.error(), "Upload already in progress for this recording") << command;
  }
  world_.app->tasks_.join_all();
  expect_untouched("in flight");
  // Resetting the ticket releases the recording; a new upload can then begin, here through a path
  // spelled with x/.. that names the same file.
  ticket.reset();
  EXPECT_TRUE(try_begin_upload(world_.folder() / "x" / ".." / "a.ogg.age"));
}

TEST_F(UploadRefusals, NoLastRecording) {
  for (const char* command : {"upload_last_recording", "upload_last_recording_background"}) {
    auto result = world_.call(command);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "No last recording available to upload");
  }
  // A poisoned last_recording_path makes reading it fail, and the error carries the lock failure.
  poison(world_.state->last_recording_path);
  for (const char* command : {"upload_last_recording", "upload_last_recording_background"}) {
    auto result = world_.call(command);
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), ::testing::StartsWith("Failed to acquire lock: "));
  }
  world_.app->tasks_.join_all();
  expect_untouched("no last");
}

TEST(UploadPaths, ResolveRecordingPath) {
  testing::TempDir folder, other;
  write_text(folder / "a.ogg.age", "x");
  write_text(other / "b.ogg.age", "x");
  std::filesystem::create_directory(other / "a.ogg.age");
  // A stored path that exists elsewhere is kept.
  EXPECT_EQ(resolve_recording_path(other / "b.ogg.age", folder.path()), other / "b.ogg.age");
  // A stored path that exists but is a directory gives way to the file of that name in the folder.
  EXPECT_EQ(resolve_recording_path(other / "a.ogg.age", folder.path()), folder / "a.ogg.age");
  // A bare name is joined to the folder.
  EXPECT_EQ(resolve_recording_path("a.ogg.age", folder.path()), folder / "a.ogg.age");
  // When neither the stored path nor a file in the folder exists, the stored path is kept.
  EXPECT_EQ(resolve_recording_path(other / "c.ogg.age", folder.path()), other / "c.ogg.age");
}

}  // namespace
}  // namespace galvorue
