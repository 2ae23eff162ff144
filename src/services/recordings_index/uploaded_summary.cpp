/*
 * Builds the history row of an uploaded recording from its sidecar. The session id is cut down to
 * letters and numbers to tag the path, the stored creation time is reformatted when it names one
 * instant, and the duration is rounded to whole minutes. One current-time value in milliseconds
 * gives both the path and the sort key.
 */
#include "services/recordings_index/uploaded_summary.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>

#include "services/recordings_index/local_time.h"
#include "util/text.h"

namespace galvorue {
namespace {

bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::string keep_alphanumeric(std::string_view text) {
  std::string kept;
  int32_t i = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  while (i < length) {
    int32_t start = i;
    UChar32 c;
    // U8_NEXT moves i past one code point and yields a negative c for an ill-formed sequence,
    // which is dropped. Kept characters are copied as their original bytes.
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && is_alphanumeric(c)) kept.append(text.substr(start, i - start));
  }
  return kept;
}

std::optional<uint32_t> round_duration_minutes(std::optional<double> minutes) {
  if (!minutes) return std::nullopt;
  double rounded = std::round(*minutes);
  // Negative values, zero and NaN all fail this test and become 0, so -3.4 gives 0.
  if (!(rounded > 0)) return 0u;
  if (rounded >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(rounded);
}

std::string display_stored_time(std::string_view stored) {
  std::string text = trimmed(stored);
  auto local = parse_stored_time(text);
  // A time that falls in a gap or an overlap keeps its trimmed text, just as an unparsable one
  // does.
  if (!local || !unique_instant(*local)) return text;
  return display_time(*local);
}

RecordingIndexEntry uploaded_summary(const UploadQueueEntry& sidecar, int64_t now_ms) {
  std::string tag = sidecar.session_id ? keep_alphanumeric(*sidecar.session_id) : "";
  if (tag.empty()) tag = "na";
  // A negative clock is clamped to 0, so the path never carries a minus sign.
  uint64_t ms = now_ms < 0 ? 0 : static_cast<uint64_t>(now_ms);
  RecordingIndexEntry e;
  e.path = "hist-" + std::to_string(ms) + "-" + tag;
  e.created_at = display_stored_time(sidecar.created_at);
  e.duration_minutes = round_duration_minutes(sidecar.duration_minutes);
  e.status = "processed";
  // The count stops at UINT32_MAX instead of wrapping to 0.
  e.attempts = sidecar.attempts == UINT32_MAX ? UINT32_MAX : sidecar.attempts + 1;
  e.encrypted = false;
  e.patient_folder_id = sidecar.patient_folder_id;
  e.patient_folder_name = sidecar.patient_folder_name;
  e.note_type = sidecar.note_type;
  e.session_id = sidecar.session_id;
  e.history_only = true;
  e.sort_key = ms;
  return e;
}

}  // namespace galvorue
