/*
 * Tests the list_upload_queue and delete_upload_entry commands through an UploadWorld, which
 * provides a current recordings folder and a call entry point that takes a command name and JSON
 * argument text. Each test plants sidecars with put and recordings with write_text, runs commands,
 * then checks the returned JSON or error text and what is left on disk. For listing, the tests
 * expect only pending and failed entries, newest update first, with each path pointed at the
 * current folder when the stored one is unusable and a file of that name is there. For deletion,
 * the tests expect only recording file names to be accepted, acting on the current folder's files
 * only. A recording still being written is refused, and a failed removal is reported by the step
 * that failed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/library/upload_sidecar.h"
#include "services/recorder/recordings_in_flight.h"
#include "services/uploads/single_upload.h"
#include "support/sidecar_fixtures.h"
#include "support/upload_fakes.h"

namespace galvorue {
namespace {

using testing::queued_sidecar;
using testing::read_text;
using ::testing::StartsWith;
using testing::write_text;

// gtest builds a fresh fixture for every test, so each test gets its own UploadWorld and an
// initially empty folder.
class QueueCommands : public ::testing::Test {
 protected:
  // Writes the sidecar for recording name into the current folder; e keeps whatever recording path
  // it was given, which may name another folder.
  void put(const std::string& name, const UploadQueueEntry& e) {
    testing::put_sidecar(world_.folder(), name, e);
  }
  testing::UploadWorld world_;
};

TEST_F(QueueCommands, ListsPendingAndFailedNewestFirstWithResolvedPaths) {
  auto folder = world_.folder();
  // Only b has a recording file in the current folder, and a has none anywhere, which decides how
  // each stored path is resolved below.
  write_text(folder / "b.ogg.age", "x");
  // c's recording lives in a second folder, so its stored path exists and is shown as stored.
  testing::TempDir elsewhere;
  write_text(elsewhere / "c.ogg.age", "x");
  // a: recording gone, stored path kept; b: stored in another folder, file here; c: stored path exists.
  put("a.ogg.age", queued_sidecar(folder / "a.ogg.age", UploadStatus::kFailed, "2025-01-03 00:00:00"));
  put("b.ogg.age", queued_sidecar("/old/place/b.ogg.age", UploadStatus::kPending, "2025-01-02 00:00:00"));
  put("c.ogg.age", queued_sidecar(elsewhere / "c.ogg.age", UploadStatus::kPending, "2025-01-04 00:00:00"));
  // d is uploaded, so the listing leaves it out even though it is the newest; this is why three
  // rows are expected.
  put("d.ogg.age", queued_sidecar(folder / "d.ogg.age", UploadStatus::kUploaded, "2025-01-05 00:00:00"));
  auto items = world_.call("list_upload_queue");
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 3u);
  // Rows are ordered by updated_at, newest first: c (01-04), then a (01-03), then b (01-02).
  EXPECT_EQ((*items)[0]["recording_path"], (elsewhere / "c.ogg.age").string());
  EXPECT_EQ((*items)[1]["recording_path"], (folder / "a.ogg.age").string());
  // b's stored path does not exist, but a file of that name is in the current folder, so the row
  // shows the current folder's path.
  EXPECT_EQ((*items)[2]["recording_path"], (folder / "b.ogg.age").string());
  // Pins the exact field names, their order and the nulls of one row. The timestamp passed to
  // queued_sidecar appears as updated_at, while created_at and attempts are the helper's own
  // values.
  EXPECT_EQ(
      to_compact((*items)[1]),
      "{\"recording_path\":\"" + (folder / "a.ogg.age").string() +
          "\",\"status\":\"failed\",\"attempts\":1,\"last_error\":null,\"created_at\":\"2025-01-01 "
          "00:00:00\","
          "\"updated_at\":\"2025-01-03 "
          "00:00:00\",\"key_id\":null,\"session_id\":null,\"patient_folder_id\":null,"
          "\"patient_folder_name\":null,\"return_url\":null,\"note_type\":null,\"duration_minutes\":null}");
}

TEST_F(QueueCommands, DamagedSidecarsAndMissingFolder) {
  put("a.ogg.age",
      queued_sidecar(world_.folder() / "a.ogg.age", UploadStatus::kPending, "2025-01-01 00:00:00"));
  // b's sidecar is cut off mid-JSON and c's holds raw bytes that are not JSON; neither may make
  // the listing fail.
  write_text(world_.folder() / "b.ogg.age.upload.json", "{");
  write_text(world_.folder() / "c.ogg.age.upload.json", "\xff\xfe");
  auto items = world_.call("list_upload_queue");
  ASSERT_TRUE(items) << items.error();
  // Both damaged sidecars are skipped, leaving only a.
  EXPECT_EQ(items->size(), 1u);
  // With a signed-out scope the listing reads a folder that is not there, and the call fails with
  // the OS error text instead of returning an empty list.
  world_.state->recordings_scope.set_if_ok(RecordingsScope::signed_out());
  auto missing = world_.call("list_upload_queue");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), StartsWith("Failed reading recordings dir: No such file or directory"));
}

TEST_F(QueueCommands, DeleteRemovesTheEntryInTheCurrentFolderOnly) {
  auto folder = world_.folder();
  write_text(folder / "a.ogg.age", "audio");
  put("a.ogg.age", queued_sidecar(folder / "a.ogg.age", UploadStatus::kFailed, "2025-01-01 00:00:00"));
  // With deleteFile false, only the sidecar goes; the recording stays and the entry leaves the
  // queue.
  EXPECT_EQ(*world_.call("delete_upload_entry",
                         R"({"path":")" + (folder / "a.ogg.age").string() + R"(","deleteFile":false})"),
            Json(true));
  EXPECT_FALSE(std::filesystem::exists(folder / "a.ogg.age.upload.json"));
  EXPECT_TRUE(std::filesystem::exists(folder / "a.ogg.age"));
  EXPECT_EQ(world_.call("list_upload_queue")->size(), 0u);

  put("a.ogg.age", queued_sidecar(folder / "a.ogg.age", UploadStatus::kFailed, "2025-01-01 00:00:00"));
  // A bare file name is taken against the current folder; deleteFile true removes both files, so
  // the folder ends empty.
  EXPECT_EQ(*world_.call("delete_upload_entry", R"({"path":"a.ogg.age","deleteFile":true})"), Json(true));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  // Deleting an entry that no longer exists still answers true.
  EXPECT_EQ(*world_.call("delete_upload_entry", R"({"path":"a.ogg.age","deleteFile":true})"), Json(true));

  // An entry whose stored path names another folder where nothing exists is still removable.
  put("b.ogg.age", queued_sidecar("/gone/away/b.ogg.age", UploadStatus::kFailed, "2025-01-01 00:00:00"));
  // No file of that name is here, so the listing keeps the stored foreign path.
  auto shown = (*world_.call("list_upload_queue"))[0]["recording_path"].get<std::string>();
  EXPECT_EQ(shown, "/gone/away/b.ogg.age");
  // Handing that foreign path back to delete still removes the current folder's sidecar.
  EXPECT_EQ(*world_.call("delete_upload_entry", R"({"path":")" + shown + R"(","deleteFile":false})"),
            Json(true));
  EXPECT_EQ(world_.call("list_upload_queue")->size(), 0u);
}

TEST_F(QueueCommands, DeleteThatCannotRemoveAnsweredWithTheStepThatFailed) {
  // A folder where a file is expected: unlink refuses it for every account, root included.
  struct Case {
    std::string name;
    bool sidecar_is_folder;
    std::string error;
    bool sidecar_left;
  } cases[] = {
      {"a.ogg.age", true, "Failed removing upload sidecar: Is a directory (os error 21)", true},
      {"b.ogg.age", false, "Failed removing recording file: Is a directory (os error 21)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto recording = world_.folder() / c.name;
    const auto sidecar = world_.folder() / (c.name + ".upload.json");
    // The sidecar is removed before the recording. When the sidecar fails, the recording is never
    // touched; when the recording fails, the sidecar is already gone, as sidecar_left records.
    if (c.sidecar_is_folder) {
      write_text(recording, "audio");
      // The child entry keeps the directory non-empty, so neither unlink nor an empty-directory
      // removal can take it.
      std::filesystem::create_directories(sidecar / "inside");
    } else {
      std::filesystem::create_directories(recording / "inside");
      put(c.name, queued_sidecar(recording, UploadStatus::kFailed, "2025-01-01 00:00:00"));
    }
    auto result =
        world_.call("delete_upload_entry", to_compact(Json{{"path", c.name}, {"deleteFile", true}}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_TRUE(std::filesystem::exists(recording));
    EXPECT_EQ(std::filesystem::exists(sidecar), c.sidecar_left);
  }
}

TEST_F(QueueCommands, DeleteRefusesNamesOutsideTheRecordingsBeforeRemovingAnything) {
  testing::TempDir outside;
  write_text(outside / "secret.key", "k");
  write_text(outside / "secret.key.upload.json", "{}");
  write_text(world_.folder() / "notes.txt", "n");
  write_text(world_.folder() / "notes.txt.upload.json", "{}");
  // An absolute path elsewhere, a name that is not a recording, an empty name, a parent reference,
  // a folder path with a trailing slash and a sidecar name all give the same error.
  for (std::string path :
       {(outside / "secret.key").string(), std::string("notes.txt"), std::string(""), std::string(".."),
        world_.folder().string() + "/", std::string("x.ogg.age.upload.json")}) {
    Json args = {{"path", path}, {"deleteFile", true}};
    auto result = world_.call("delete_upload_entry", to_compact(args));
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error(), "Invalid recording file name") << path;
  }
  EXPECT_TRUE(std::filesystem::exists(outside / "secret.key"));
  EXPECT_TRUE(std::filesystem::exists(outside / "secret.key.upload.json"));
  // Even the current folder's notes sidecar survives, so the name check runs before any removal.
  EXPECT_TRUE(std::filesystem::exists(world_.folder() / "notes.txt.upload.json"));
  // A file of the same name outside is never touched: only the current folder's is.
  write_text(outside / "r.ogg.age", "keep");
  write_text(outside / "r.ogg.age.upload.json", "keep");
  // Only the file name of a foreign path is used, and no r.ogg.age exists in the current folder,
  // so the call succeeds while the outside files stay.
  EXPECT_TRUE(world_.call("delete_upload_entry",
                          R"({"path":")" + (outside / "r.ogg.age").string() + R"(","deleteFile":true})"));
  EXPECT_TRUE(std::filesystem::exists(outside / "r.ogg.age"));
  EXPECT_TRUE(std::filesystem::exists(outside / "r.ogg.age.upload.json"));
}

TEST_F(QueueCommands, DeleteWithTheFileRefusesTheRecordingBeingWritten) {
  auto recording = world_.folder() / "recording_2025-01-31_14-05-09.ogg.age";
  write_text(recording, "still growing");
  put(recording.filename().string(),
      queued_sidecar(recording, UploadStatus::kPending, "2025-01-01 00:00:00"));
  const std::string args = R"({"path":"recording_2025-01-31_14-05-09.ogg.age","deleteFile":true})";
  {
    // Recording, then still closing after its stop.
    world_.state->current_recording_path.set_if_ok(recording);
    world_.state->is_recording.set_if_ok(true);
    auto result = world_.call("delete_upload_entry", args);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kStillRecordingDeleteText);
    world_.state->is_recording.set_if_ok(false);
    // The guard returned by enter keeps the path in flight until the enclosing block ends,
    // standing in for the close after a stop.
    auto closing = recordings_in_flight().enter(recording);
    result = world_.call("delete_upload_entry", args);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kStillRecordingDeleteText);
  }
  // Both refusals left the recording's contents and its sidecar as they were.
  EXPECT_EQ(read_text(recording), "still growing");
  EXPECT_TRUE(std::filesystem::exists(recording.string() + ".upload.json"));
  // Once written, the same call removes both.
  EXPECT_EQ(*world_.call("delete_upload_entry", args), Json(true));
  EXPECT_FALSE(std::filesystem::exists(recording));
}

TEST_F(QueueCommands, DeleteArgumentsAreRequired) {
  // A missing deleteFile, a deleteFile that is a string rather than a boolean, and a missing path
  // each fail the call.
  EXPECT_FALSE(world_.call("delete_upload_entry", R"({"path":"a.ogg.age"})"));
  EXPECT_FALSE(world_.call("delete_upload_entry", R"({"path":"a.ogg.age","deleteFile":"yes"})"));
  EXPECT_FALSE(world_.call("delete_upload_entry", R"({"deleteFile":false})"));
}

}  // namespace
}  // namespace galvorue
