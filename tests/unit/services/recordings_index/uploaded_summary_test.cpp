/*
 * Checks how a history row is built from an upload sidecar and a given millisecond stamp, and the
 * two helpers it uses. The row's path combines the stamp with the session id reduced to letters
 * and digits. The duration is rounded to whole minutes. The sidecar's created time is trimmed,
 * then shown in display form when it names exactly one instant and kept as text otherwise.
 */
#include "services/recordings_index/uploaded_summary.h"

#include <gtest/gtest.h>

#include "support/time_zone.h"

namespace galvorue {
namespace {

TEST(UploadedSummary, KeepAlphanumeric) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Letters and digits of any script are kept, including Cyrillic, Arabic-Indic digits, a fraction
  // sign and CJK characters; punctuation, spaces and underscores are dropped.
  for (const Case& c : {Case{"3f2a-91c0", "3f2a91c0"}, Case{"!!!", ""}, Case{"a_b c.d", "abcd"},
                        Case{"Сессия-٣ ½", "Сессия٣½"}, Case{"日本-語", "日本語"}, Case{"", ""}})
    EXPECT_EQ(keep_alphanumeric(c.in), c.out) << c.in;
}

// Halves round up (12.5 gives 13), negatives give 0, huge values stop at the 32-bit maximum, and
// an absent duration stays absent.
TEST(UploadedSummary, DurationRounding) {
  EXPECT_EQ(round_duration_minutes(12.5), 13u);
  EXPECT_EQ(round_duration_minutes(0.4), 0u);
  EXPECT_EQ(round_duration_minutes(-3.0), 0u);
  EXPECT_EQ(round_duration_minutes(1e12), 4294967295u);
  EXPECT_EQ(round_duration_minutes(std::nullopt), std::nullopt);
}

TEST(UploadedSummary, BuiltFromTheSidecar) {
  testing::ScopedTimeZone berlin("Europe/Berlin");
  UploadQueueEntry sidecar;
  sidecar.recording_path = "/r/rec.ogg.age";
  sidecar.status = UploadStatus::kFailed;
  sidecar.attempts = 0;
  sidecar.last_error = "old";
  sidecar.created_at = " 2024-03-01 09:30:00 ";
  sidecar.session_id = "3f2a-91c0";
  sidecar.patient_folder_id = "7";
  sidecar.patient_folder_name = "Client";
  sidecar.note_type = "progress_note";
  sidecar.duration_minutes = 12.5;
  // The row reads as processed with at least one attempt and no error, whatever the sidecar's
  // failed status, zero attempts and old error say. Its sort key is the stamp it was given.
  auto s = uploaded_summary(sidecar, 1700000000123);
  EXPECT_EQ(
      to_compact(to_json(s)),
      "{\"path\":\"hist-1700000000123-3f2a91c0\",\"title\":\"Session\","
      "\"created_at\":\"Fri, Mar 01, 2024 at 09:30 AM\",\"duration_minutes\":13,\"status\":\"processed\","
      "\"attempts\":1,\"last_error\":null,\"encrypted\":false,\"patient_folder_id\":\"7\","
      "\"patient_folder_name\":\"Client\",\"note_type\":\"progress_note\",\"session_id\":\"3f2a-91c0\","
      "\"history_only\":true,\"sort_key\":1700000000123}");

  // A session id with no letters or digits, or no id at all, gives "na" in the path. The attempt
  // count at its maximum is kept rather than raised, and times in a clock-change hour or that do
  // not parse are kept as trimmed text.
  sidecar.session_id = "--";
  sidecar.attempts = 4294967295u;
  sidecar.duration_minutes.reset();
  for (const char* kept : {"2024-03-31 02:30:00", "2024-10-27 02:30:00", "yesterday"}) {
    sidecar.created_at = std::string("  ") + kept;
    auto t = uploaded_summary(sidecar, 5);
    EXPECT_EQ(t.created_at, kept);
    EXPECT_EQ(t.path, "hist-5-na");
    EXPECT_EQ(t.attempts, 4294967295u);
    EXPECT_EQ(t.duration_minutes, std::nullopt);
  }
  sidecar.session_id.reset();
  EXPECT_EQ(uploaded_summary(sidecar, 5).path, "hist-5-na");
}

}  // namespace
}  // namespace galvorue
