#include "services/library/upload_sidecar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "foundation/backend_log.h"
#include "services/library/folder_entries.h"
#include "support/fakes.h"
#include "support/sidecar_fixtures.h"

namespace galvorue {
namespace {

using ::testing::HasSubstr;
using testing::read_text;
using ::testing::StartsWith;
using testing::TempDir;
using testing::write_text;

constexpr const char* kRecording = "recording_2025-01-31_14-05-09.ogg.age";

UploadQueueEntry full_entry(const std::string& recording_path) {
  UploadQueueEntry e;
  e.recording_path = recording_path;
  e.status = UploadStatus::kFailed;
  e.attempts = 2;
  e.last_error = "Upload failed (HTTP 500): \"oops\"";
  e.created_at = "2025-01-31 14:05:09";
  e.updated_at = "2025-01-31 14:10:00";
  e.key_id = "key-1";
  e.session_id = "sess-é";
  e.patient_folder_id = "42";
  e.patient_folder_name = "Müller";
  e.return_url = "https://web/x";
  e.note_type = "progress_note";
  e.duration_minutes = 12.0;
  return e;
}

std::vector<std::string> file_names(const std::filesystem::path& folder) {
  auto names = list_folder_names(folder);
  return names ? *names : std::vector<std::string>{};
}

TEST(UploadSidecar, FileIsPrettyWithAllKeysInOrderAndNoFinalLineFeed) {
  TempDir dir;
  // A Windows-style path shows the escaping; the sidecar is placed by the last "/" component.
  auto entry = full_entry((dir / "C:\\Users\\a\\rec.ogg.age").string());
  ASSERT_TRUE(write_upload_sidecar(entry));
  std::string expected = "{\n  \"recording_path\": \"" + dir.path().string() +
                         "/C:\\\\Users\\\\a\\\\rec.ogg.age\",\n"
                         "  \"status\": \"failed\",\n"
                         "  \"attempts\": 2,\n"
                         "  \"last_error\": \"Upload failed (HTTP 500): \\\"oops\\\"\",\n"
                         "  \"created_at\": \"2025-01-31 14:05:09\",\n"
                         "  \"updated_at\": \"2025-01-31 14:10:00\",\n"
                         "  \"key_id\": \"key-1\",\n"
                         "  \"session_id\": \"sess-é\",\n"
                         "  \"patient_folder_id\": \"42\",\n"
                         "  \"patient_folder_name\": \"Müller\",\n"
                         "  \"return_url\": \"https://web/x\",\n"
                         "  \"note_type\": \"progress_note\",\n"
                         "  \"duration_minutes\": 12.0\n"
                         "}";
  EXPECT_EQ(read_text(dir / "C:\\Users\\a\\rec.ogg.age.upload.json"), expected);
  auto back = read_upload_sidecar(entry.recording_path);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, entry);
  // The replacement left no temporary file behind.
  EXPECT_EQ(file_names(dir.path()).size(), 1u);
}

TEST(UploadSidecar, DurationsAndAbsentValuesHaveTheirFixedForms) {
  struct Case {
    std::optional<double> duration;
    std::string written;
  };
  for (const Case& c : {Case{12.5, "12.5"}, Case{30.0, "30.0"}, Case{0.1, "0.1"}, Case{std::nullopt, "null"},
                        Case{NAN, "null"}, Case{INFINITY, "null"}}) {
    TempDir dir;
    UploadQueueEntry e;
    e.recording_path = (dir / kRecording).string();
    e.created_at = e.updated_at = "2025-01-01 00:00:00";
    e.duration_minutes = c.duration;
    ASSERT_TRUE(write_upload_sidecar(e));
    std::string text = read_text(dir / (std::string(kRecording) + ".upload.json"));
    EXPECT_THAT(text, HasSubstr("\"duration_minutes\": " + c.written + "\n}")) << c.written;
    EXPECT_THAT(text, HasSubstr("\"last_error\": null,\n"));
    EXPECT_THAT(text, HasSubstr("\"note_type\": null,\n"));
  }
}

TEST(UploadSidecar, EnsureCreatesPendingEntryWithMetadata) {
  TempDir dir;
  std::string rec = (dir / kRecording).string();
  SidecarMetadata meta{12.5, "sess-1", "7", std::nullopt, "https://r", "intake_note"};
  auto entry = ensure_upload_sidecar(rec, "kid", meta);
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->recording_path, rec);
  EXPECT_EQ(entry->status, UploadStatus::kPending);
  EXPECT_EQ(entry->attempts, 0u);
  EXPECT_EQ(entry->last_error, std::nullopt);
  EXPECT_EQ(entry->created_at, entry->updated_at);
  EXPECT_THAT(entry->created_at,
              ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
  EXPECT_EQ(entry->key_id, "kid");
  EXPECT_EQ(entry->session_id, "sess-1");
  EXPECT_EQ(entry->patient_folder_id, "7");
  EXPECT_EQ(entry->patient_folder_name, std::nullopt);
  EXPECT_EQ(entry->return_url, "https://r");
  EXPECT_EQ(entry->note_type, "intake_note");
  EXPECT_EQ(entry->duration_minutes, 12.5);
  auto stored = read_upload_sidecar(rec);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, *entry);
  // It names a client: the owner's alone, as the recording is, also after a rewrite.
  EXPECT_EQ(testing::file_mode(rec + ".upload.json"), 0600u);
  ASSERT_TRUE(set_upload_status(rec, false, "e"));
  EXPECT_EQ(testing::file_mode(rec + ".upload.json"), 0600u);

  // Without metadata every metadata key is null.
  std::string other = (dir / "b.ogg.age").string();
  auto plain = ensure_upload_sidecar(other, std::nullopt, std::nullopt);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->session_id, std::nullopt);
  EXPECT_EQ(plain->duration_minutes, std::nullopt);
  EXPECT_EQ(plain->key_id, std::nullopt);
}

TEST(UploadSidecar, EnsureNeverReplacesAnExistingSidecar) {
  TempDir dir;
  std::string rec = (dir / kRecording).string();
  auto first = ensure_upload_sidecar(rec, "old-key", SidecarMetadata{1.0, "s1", {}, {}, {}, {}});
  ASSERT_TRUE(first);
  auto again = ensure_upload_sidecar(rec, "new-key", SidecarMetadata{9.0, "s2", {}, {}, {}, {}});
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);

  auto sidecar = dir / (std::string(kRecording) + ".upload.json");
  write_text(sidecar, "{");
  auto damaged = ensure_upload_sidecar(rec, "k", std::nullopt);
  ASSERT_FALSE(damaged);
  EXPECT_THAT(damaged.error(), StartsWith("Failed parsing upload sidecar JSON: "));
  EXPECT_EQ(read_text(sidecar), "{");
  auto status = set_upload_status(rec, false, "e");
  ASSERT_FALSE(status);
  EXPECT_EQ(read_text(sidecar), "{");
}

TEST(UploadSidecar, SetStatusCountsAttemptsAndKeepsTheRest) {
  TempDir dir;
  std::string rec = (dir / kRecording).string();
  auto entry = full_entry(rec);
  entry.updated_at = "2000-01-01 00:00:00";
  ASSERT_TRUE(write_upload_sidecar(entry));
  auto failed = set_upload_status(rec, false, "boom");
  ASSERT_TRUE(failed) << failed.error();
  EXPECT_EQ(failed->status, UploadStatus::kFailed);
  EXPECT_EQ(failed->attempts, 3u);
  EXPECT_EQ(failed->last_error, "boom");
  EXPECT_NE(failed->updated_at, "2000-01-01 00:00:00");
  EXPECT_EQ(failed->created_at, entry.created_at);
  EXPECT_EQ(failed->session_id, entry.session_id);
  EXPECT_EQ(failed->duration_minutes, entry.duration_minutes);
  EXPECT_EQ(*read_upload_sidecar(rec), *failed);

  auto uploaded = set_upload_status(rec, true, "dropped");
  ASSERT_TRUE(uploaded);
  EXPECT_EQ(uploaded->status, UploadStatus::kUploaded);
  EXPECT_EQ(uploaded->last_error, std::nullopt);

  entry.attempts = 4294967295u;
  ASSERT_TRUE(write_upload_sidecar(entry));
  EXPECT_EQ(set_upload_status(rec, false, "x")->attempts, 4294967295u);
}

TEST(UploadSidecar, SetStatusWithoutSidecarCreatesOneAndRecordsTheFailure) {
  TempDir dir;
  std::string rec = (dir / "missing.ogg.age").string();
  auto entry = set_upload_status(rec, false, "Failed to read file for upload: x");
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->attempts, 1u);
  EXPECT_EQ(entry->status, UploadStatus::kFailed);
  EXPECT_EQ(entry->recording_path, rec);
  EXPECT_EQ(entry->session_id, std::nullopt);
  EXPECT_EQ(*read_upload_sidecar(rec), *entry);
}

TEST(UploadSidecar, UnknownKeysAreReadAndDroppedOnRewrite) {
  TempDir dir;
  std::string rec = (dir / kRecording).string();
  auto sidecar = dir / (std::string(kRecording) + ".upload.json");
  write_text(sidecar,
             "{\"recording_path\":\"" + rec +
                 "\",\"status\":\"pending\",\"attempts\":0,\"created_at\":\"a\",\"updated_at\":\"a\","
                 "\"extra\":{\"deep\":[1,2]}}");
  auto entry = read_upload_sidecar(rec);
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->key_id, std::nullopt);
  EXPECT_EQ(entry->duration_minutes, std::nullopt);
  ASSERT_TRUE(set_upload_status(rec, false, "e"));
  std::string text = read_text(sidecar);
  EXPECT_THAT(text, ::testing::Not(HasSubstr("extra")));
  EXPECT_THAT(text, HasSubstr("\"key_id\": null"));
}

TEST(UploadSidecar, StrictParsing) {
  const std::string head = "\"recording_path\":\"/r.ogg\",\"created_at\":\"a\",\"updated_at\":\"a\"";
  struct Case {
    std::string text;
    bool parses;
  };
  const std::vector<Case> cases = {
      {"{" + head + ",\"status\":\"pending\",\"attempts\":0}", true},
      {" \t\r\n{" + head + ",\"status\":\"failed\",\"attempts\":4294967295}\n\n", true},
      {"{" + head + ",\"status\":\"uploaded\",\"attempts\":1,\"duration_minutes\":3}", true},
      {"{" + head + ",\"status\":\"pending\",\"attempts\":0,\"key_id\":null,\"duration_minutes\":null}",
       true},
      {"{" + head + ",\"status\":\"Pending\",\"attempts\":0}", false},
      {"{" + head + ",\"attempts\":0}", false},
      {"{" + head + ",\"status\":\"pending\",\"attempts\":0,\"attempts\":1}", false},
      {"{" + head + ",\"status\":\"pending\",\"attempts\":1.0}", false},
      {"{" + head + ",\"status\":\"pending\",\"attempts\":1e0}", false},
      {"{" + head + ",\"status\":\"pending\",\"attempts\":-1}", false},
      {"{" + head + ",\"status\":\"pending\",\"attempts\":4294967296}", false},
      {"{" + head + ",\"status\":\"pending\",\"attempts\":null}", false},
      {"{" + head + ",\"status\":\"pending\"}", false},
      {"{" + head + ",\"status\":\"pending\",\"attempts\":0,\"key_id\":5}", false},
      {"{" + head + ",\"status\":\"pending\",\"attempts\":0,\"duration_minutes\":\"5\"}", false},
      {"\xEF\xBB\xBF{" + head + ",\"status\":\"pending\",\"attempts\":0}", false},
      {"{" + head + ",\"status\":\"pending\",\"attempts\":0} {}", false},
      {"[]", false},
      {"{", false},
  };
  for (const auto& c : cases) {
    auto entry = parse_upload_sidecar(c.text);
    EXPECT_EQ(entry.has_value(), c.parses) << c.text << " -> " << (entry ? "ok" : entry.error());
  }
  auto bad = parse_upload_sidecar("{\n\"status\": pending}");
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error(), HasSubstr("line 2"));
}

TEST(UploadSidecar, ReadFailuresNameTheStep) {
  TempDir dir;
  std::string rec = (dir / kRecording).string();
  auto sidecar = dir / (std::string(kRecording) + ".upload.json");
  auto missing = read_upload_sidecar(rec);
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), StartsWith("Failed reading upload sidecar: No such file"));

  write_text(sidecar, "{\"recording_path\":\"\xff\"}");
  EXPECT_EQ(read_upload_sidecar(rec).error(),
            "Failed reading upload sidecar: stream did not contain valid UTF-8");

  std::filesystem::remove(sidecar);
  std::filesystem::create_directory(sidecar);
  auto folder = read_upload_sidecar(rec);
  ASSERT_FALSE(folder);
  EXPECT_THAT(folder.error(), StartsWith("Failed reading upload sidecar: Is a directory"));
  // Something exists there, so ensure reports it instead of writing.
  EXPECT_FALSE(ensure_upload_sidecar(rec, std::nullopt, std::nullopt));
}

TEST(UploadSidecar, PathsWithoutUsableFileNameAreRefusedEverywhere) {
  TempDir dir;
  for (std::string path : {std::string("/"), (dir / "..").string(), std::string(""), (dir / ".").string(),
                           (dir / "bad\xff.ogg").string()}) {
    EXPECT_EQ(sidecar_path_for(path).error(), "Invalid recording file name") << path;
    EXPECT_EQ(read_upload_sidecar(path).error(), "Invalid recording file name");
    EXPECT_EQ(ensure_upload_sidecar(path, std::nullopt, std::nullopt).error(), "Invalid recording file name");
    EXPECT_EQ(set_upload_status(path, false, "e").error(), "Invalid recording file name");
    EXPECT_EQ(delete_upload_sidecar(path, true).error(), "Invalid recording file name");
  }
  EXPECT_EQ(sidecar_path_for("dir/a.ogg.age/")->string(), "dir/a.ogg.age.upload.json");
  EXPECT_EQ(sidecar_path_for("a.wav")->string(), "a.wav.upload.json");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(UploadSidecar, DeleteRemovesSidecarThenOptionallyTheRecording) {
  TempDir dir;
  auto rec = dir / kRecording;
  write_text(rec, "audio");
  ASSERT_TRUE(ensure_upload_sidecar(rec.string(), std::nullopt, std::nullopt));
  ASSERT_TRUE(delete_upload_sidecar(rec, false));
  EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{kRecording});
  ASSERT_TRUE(ensure_upload_sidecar(rec.string(), std::nullopt, std::nullopt));
  ASSERT_TRUE(delete_upload_sidecar(rec, true));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_TRUE(delete_upload_sidecar(rec, true));
}

class SidecarListing : public ::testing::Test {
 protected:
  void SetUp() override { set_backend_log_dir(state_.path()); }
  void put(const std::string& name, const std::string& updated_at) {
    ASSERT_TRUE(
        write_upload_sidecar(testing::queued_sidecar(folder_ / name, UploadStatus::kPending, updated_at)));
  }
  static std::vector<std::string> names_of(const std::vector<UploadQueueEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(std::filesystem::path(e.recording_path).filename().string());
    return out;
  }
  TempDir folder_;
  TempDir state_;
};

TEST_F(SidecarListing, NewestUpdateFirstAndEqualTimesInFolderOrder) {
  put("a.ogg.age", "2025-01-02 09:00:00");
  put("b.ogg.age", "2025-01-03 08:00:00");
  put("c.ogg.age", "2025-01-02 09:00:00");
  auto entries = list_upload_sidecars(folder_.path());
  ASSERT_TRUE(entries) << entries.error();
  std::vector<std::string> equal;
  for (const auto& name : file_names(folder_.path()))
    if (name != "b.ogg.age.upload.json") equal.push_back(name.substr(0, name.size() - 12));
  EXPECT_EQ(names_of(*entries), (std::vector<std::string>{"b.ogg.age", equal[0], equal[1]}));
}

TEST_F(SidecarListing, KeepsOnlyRegularFilesWithTheExactSuffix) {
  put("a.ogg.age", "2025-01-01 00:00:01");
  std::string valid = read_text(folder_ / "a.ogg.age.upload.json");
  std::string newer = valid;
  newer.replace(newer.find("2025-01-01 00:00:01"), 19, "2025-01-01 00:00:02");
  write_text(folder_ / ".upload.json", newer);  // the suffix alone qualifies
  write_text(folder_ / "x.UPLOAD.JSON", valid);
  std::filesystem::create_directory(folder_ / "d.upload.json");
  write_text(folder_ / "broken.upload.json", "{");
  write_text(folder_ / "other.json", "{}");
  // A link is never followed, even to a valid sidecar.
  std::filesystem::create_symlink(folder_ / "a.ogg.age.upload.json", folder_ / "link.upload.json");
  auto entries = list_upload_sidecars(folder_.path());
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].updated_at, "2025-01-01 00:00:02");
}

TEST_F(SidecarListing, SkipsSidecarThatIsNotUtf8WithOneWarnLine) {
  put("a.ogg.age", "2025-01-01 00:00:01");
  write_text(folder_ / "bad.ogg.age.upload.json", "{\"recording_path\":\"\xfe\"}");
  auto entries = list_upload_sidecars(folder_.path());
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_EQ(names_of(*entries), std::vector<std::string>{"a.ogg.age"});
  std::string log = read_text(backend_log_path());
  EXPECT_THAT(log, ::testing::MatchesRegex(
                       "\\[[-0-9: ]+\\]\\[WARN\\] Skipped upload sidecar that is not valid UTF-8: .*/"
                       "bad\\.ogg\\.age\\.upload\\.json\n"));
}

TEST_F(SidecarListing, MissingFolderIsAnError) {
  auto entries = list_upload_sidecars(folder_ / "nope");
  ASSERT_FALSE(entries);
  EXPECT_THAT(entries.error(), StartsWith("Failed reading recordings dir: No such file or directory"));
}

TEST_F(SidecarListing, ConcurrentRewritesNeverLeaveATornSidecar) {
  std::string rec = (folder_.path() / kRecording).string();
  ASSERT_TRUE(ensure_upload_sidecar(rec, std::nullopt, std::nullopt));
  auto hammer = [&rec] {
    for (int i = 0; i < 40; ++i) (void)set_upload_status(rec, false, std::string(2000, 'x'));
  };
  std::thread a(hammer), b(hammer);
  for (int i = 0; i < 80; ++i) {
    auto entry = read_upload_sidecar(rec);
    ASSERT_TRUE(entry) << entry.error();
  }
  a.join();
  b.join();
  EXPECT_EQ(file_names(folder_.path()).size(), 1u);
}

}  // namespace
}  // namespace galvorue
