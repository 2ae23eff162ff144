/*
 * Checks list_recordings() on a temporary folder under the Berlin time zone. The file suffix
 * decides which entries become rows, and rows come in byte-descending name order. The time comes
 * from the file name when it parses strictly, otherwise from the modification time. A sidecar
 * named after the file adds upload state. Rows whose time has no single instant keep a shown time
 * but get sort key zero.
 */
#include "services/recordings_index/recordings_listing.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "services/library/upload_sidecar.h"
#include "services/recordings_index/local_time.h"
#include "support/fakes.h"
#include "support/time_zone.h"

namespace galvorue {
namespace {

using testing::TempDir;
using testing::write_text;

// The Berlin zone member is declared before the folder, so it is set for the folder's whole life
// and every expected display time and sort key below relies on it.
class RecordingsListing : public ::testing::Test {
 protected:
  std::filesystem::path file(const std::string& name) {
    auto path = dir_ / name;
    write_text(path, "x");
    return path;
  }
  // Sets both access and modification time to the same whole second. Flags 0 follow symlinks, and
  // a failed call fails the test at once.
  void set_mtime(const std::filesystem::path& path, int64_t epoch_seconds) {
    timespec times[2] = {{epoch_seconds, 0}, {epoch_seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  // A failed listing is reported with its error and yields no rows, so the size checks that follow
  // fail instead of reading an error value.
  std::vector<RecordingIndexEntry> list() {
    auto rows = list_recordings(dir_.path());
    EXPECT_TRUE(rows) << rows.error();
    return rows ? *rows : std::vector<RecordingIndexEntry>{};
  }
  static std::vector<std::string> names(const std::vector<RecordingIndexEntry>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(std::filesystem::path(r.path).filename().string());
    return out;
  }
  testing::ScopedTimeZone berlin_{"Europe/Berlin"};
  TempDir dir_;
};

TEST_F(RecordingsListing, SuffixDecidesWhichFilesAreRowsAndTheOrderIsByteDescending) {
  for (const char* name :
       {"recording_2024-03-01_09-30-00.ogg.age", "recording_2024-03-02_09-30-00.ogg.age", "z.wav", "Zed.wav",
        "plain.ogg", "x.AGE", "a.mp3", "a.ogg.age.upload.json", "notes.txt"})
    file(name);
  // A directory named like a recording, a symlink (even one to a listed file), a dangling symlink
  // and a name that is not valid UTF-8 all produce no row.
  std::filesystem::create_directory(dir_ / "folder.ogg");
  std::filesystem::create_symlink(dir_ / "z.wav", dir_ / "link.wav");
  std::filesystem::create_symlink(dir_ / "gone", dir_ / "dangling.wav");
  write_text(dir_ / "bad\xff.wav", "x");
  auto rows = list();
  // The order is by raw bytes, descending, so "z" (0x7a) comes first and "Zed" (0x5a) sorts below
  // every lower-case name.
  EXPECT_EQ(names(rows),
            (std::vector<std::string>{"z.wav", "recording_2024-03-02_09-30-00.ogg.age",
                                      "recording_2024-03-01_09-30-00.ogg.age", "plain.ogg", "Zed.wav"}));
  // Only the .age suffix marks a row as encrypted.
  EXPECT_TRUE(rows[1].encrypted);
  EXPECT_FALSE(rows[0].encrypted);
  EXPECT_FALSE(rows[3].encrypted);
  EXPECT_EQ(rows[1].path, (dir_ / "recording_2024-03-02_09-30-00.ogg.age").string());
}

TEST_F(RecordingsListing, RowWithoutSidecarHasUnknownStatusAndDefaults) {
  auto path = file("recording_2024-03-01_09-30-00.ogg.age");
  // The modification time is set far from the name's time to show that a name that parses wins
  // over it.
  set_mtime(path, 1'000'000'000);
  auto rows = list();
  ASSERT_EQ(rows.size(), 1u);
  RecordingIndexEntry expected;
  expected.path = path.string();
  expected.created_at = "Fri, Mar 01, 2024 at 09:30 AM";
  expected.status = "unknown";
  expected.encrypted = true;
  // The name's local time 2024-03-01 09:30:00 in Berlin is the instant 1709281800 s, stored in
  // milliseconds.
  expected.sort_key = 1709281800000ull;
  EXPECT_EQ(rows[0], expected);
  // With no sidecar the JSON carries the defaults: title "Session", zero attempts, history_only
  // false and null for every upload field.
  EXPECT_EQ(to_compact(to_json(rows[0])),
            "{\"path\":\"" + path.string() +
                "\",\"title\":\"Session\",\"created_at\":\"Fri, Mar 01, 2024 at 09:30 "
                "AM\",\"duration_minutes\":null,"
                "\"status\":\"unknown\",\"attempts\":0,\"last_error\":null,\"encrypted\":true,\"patient_"
                "folder_id\":null,"
                "\"patient_folder_name\":null,\"note_type\":null,\"session_id\":null,\"history_only\":false,"
                "\"sort_key\":1709281800000}");
}

TEST_F(RecordingsListing, SidecarStateIsMergedButNotItsDuration) {
  struct Case {
    UploadStatus status;
    const char* shown;
  };
  // The sidecar's status is mapped to the listing's words: pending shows as "processing", uploaded
  // as "processed" and failed as "failed".
  for (const Case& c : {Case{UploadStatus::kPending, "processing"},
                        Case{UploadStatus::kUploaded, "processed"}, Case{UploadStatus::kFailed, "failed"}}) {
    // Each pass rewrites the same recording and sidecar names, so the listing always holds exactly
    // one row.
    auto path = file("recording_2024-03-01_09-30-00.ogg.age");
    UploadQueueEntry e;
    e.recording_path = "/elsewhere/whatever.ogg.age";  // the sidecar is found by the file's own name
    e.status = c.status;
    e.attempts = 3;
    e.last_error = "boom";
    e.created_at = e.updated_at = "2024-03-01 09:30:00";
    e.session_id = "s";
    e.patient_folder_id = "7";
    e.patient_folder_name = "Client";
    e.note_type = "intake_note";
    e.duration_minutes = 12.0;
    write_text(dir_ / "recording_2024-03-01_09-30-00.ogg.age.upload.json", *serialize_upload_sidecar(e));
    auto rows = list();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, c.shown);
    EXPECT_EQ(rows[0].attempts, 3u);
    EXPECT_EQ(rows[0].last_error, "boom");
    EXPECT_EQ(rows[0].session_id, "s");
    EXPECT_EQ(rows[0].patient_folder_id, "7");
    EXPECT_EQ(rows[0].patient_folder_name, "Client");
    EXPECT_EQ(rows[0].note_type, "intake_note");
    // The sidecar's 12 minutes are not taken into the row; its duration stays empty.
    EXPECT_EQ(rows[0].duration_minutes, std::nullopt);
  }
  // A sidecar that is not valid JSON is ignored and the row falls back to "unknown".
  write_text(dir_ / "recording_2024-03-01_09-30-00.ogg.age.upload.json", "{");
  EXPECT_EQ(list()[0].status, "unknown");
}

// A suffixed copy, a plain name and a name with unpadded fields all fail the strict parse, so each
// is timed by its modification time.
TEST_F(RecordingsListing, NamesThatDoNotParseAreTimedByModificationTime) {
  // 2024-07-01 12:00:00 in Berlin (summer time).
  for (const char* name :
       {"recording_2024-03-01_09-30-00 (1).ogg.age", "other.wav", "recording_2024-3-1_9-30-00.ogg"})
    set_mtime(file(name), 1719828000);
  for (const auto& row : list()) {
    EXPECT_EQ(row.created_at, "Mon, Jul 01, 2024 at 12:00 PM") << row.path;
    // The sort key is the modification time in milliseconds: 1719828000 s becomes 1719828000000.
    EXPECT_EQ(row.sort_key, 1719828000000ull);
  }
}

// The skipped hour and the repeated hour, whether found in a name or in a modification time, and a
// pre-epoch time all give sort key zero.
TEST_F(RecordingsListing, ClockChangesGiveSortKeyZeroButStillATime) {
  file("recording_2024-03-31_02-30-00.ogg.age");
  file("recording_2024-10-27_02-30-00.ogg.age");
  set_mtime(file("in-repeated-hour.wav"), 1729989000);  // 2024-10-27 02:30 CEST, repeated later in CET
  file("recording_1969-12-31_23-00-00.ogg.age");        // before the epoch
  auto rows = list();
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& row : rows) EXPECT_EQ(row.sort_key, 0u) << row.path;
  // Rows stay in name order, not sort-key order, and the times still shown are those parsed from
  // the names.
  EXPECT_EQ(rows[0].created_at, "Sun, Oct 27, 2024 at 02:30 AM");
  EXPECT_EQ(rows[1].created_at, "Sun, Mar 31, 2024 at 02:30 AM");
}

TEST_F(RecordingsListing, EmptyAndMissingFolders) {
  EXPECT_TRUE(list().empty());
  // The error carries the system's reason text after the prefix, and listing a missing folder
  // never creates it.
  auto missing = list_recordings(dir_ / "missing");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(),
              ::testing::StartsWith("Failed reading recordings dir: No such file or directory"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

}  // namespace
}  // namespace galvorue
