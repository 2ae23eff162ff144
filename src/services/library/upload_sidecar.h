// Upload sidecars: "<recording file name>.upload.json" beside each recording, holding
// where the recording stands on its way to the backend and the metadata sent with it.
// No other code reads or writes these files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace galvorue {

enum class UploadStatus { kPending, kUploaded, kFailed };

// "pending", "uploaded", "failed".
std::string_view upload_status_text(UploadStatus status);
std::optional<UploadStatus> parse_upload_status(std::string_view text);

struct UploadQueueEntry {
  std::string recording_path;  // as given when the sidecar was created (bytes of a path)
  UploadStatus status = UploadStatus::kPending;
  uint32_t attempts = 0;
  std::optional<std::string> last_error;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> key_id;
  std::optional<std::string> session_id;
  std::optional<std::string> patient_folder_id;
  std::optional<std::string> patient_folder_name;
  std::optional<std::string> return_url;
  std::optional<std::string> note_type;
  std::optional<double> duration_minutes;

  bool operator==(const UploadQueueEntry&) const = default;
};

// What finalizing a recording hands over for its new sidecar.
struct SidecarMetadata {
  std::optional<double> duration_minutes;
  std::optional<std::string> session_id;
  std::optional<std::string> patient_folder_id;
  std::optional<std::string> patient_folder_name;
  std::optional<std::string> return_url;
  std::optional<std::string> note_type;
};

inline constexpr std::string_view kSidecarSuffix = ".upload.json";
inline constexpr std::string_view kInvalidRecordingFileName = "Invalid recording file name";
// The most a sidecar may hold; the program's own are far smaller.
inline constexpr size_t kMaxSidecarBytes = 64 * 1024;

// The local time as "%Y-%m-%d %H:%M:%S".
std::string now_local_timestamp();

// The recording's file name: its last component, which must be valid UTF-8 and not
// "." or ".." (trailing slashes are passed over). "Invalid recording file name" otherwise.
Result<std::string> recording_file_name(const std::filesystem::path& recording_path);

// "<folder>/<file name>.upload.json", or "Invalid recording file name".
Result<std::filesystem::path> sidecar_path_for(const std::filesystem::path& recording_path);

// The 13 keys in their fixed order, absent values as null.
Json sidecar_to_json(const UploadQueueEntry& entry);
// Pretty text with a two-space indent and no final line feed.
Result<std::string> serialize_upload_sidecar(const UploadQueueEntry& entry);
// Strict reading; the error is the JSON reader's description.
Result<UploadQueueEntry> parse_upload_sidecar(std::string_view text);

// "Invalid recording file name", "Failed reading upload sidecar: {e}" (unreadable or
// not UTF-8), "Failed parsing upload sidecar JSON: {e}".
Result<UploadQueueEntry> read_upload_sidecar(const std::filesystem::path& recording_path);

// The sidecar at a sidecar path: none when nothing is there (not even a link), else its
// entry or the read error as above.
Result<std::optional<UploadQueueEntry>> read_sidecar_at(const std::filesystem::path& sidecar);

// Writes the sidecar of entry.recording_path, replacing any old one atomically. A text
// longer than kMaxSidecarBytes is refused: it could not be read back.
Status write_upload_sidecar(const UploadQueueEntry& entry);
Status write_upload_sidecar_at(const std::filesystem::path& sidecar, const UploadQueueEntry& entry);

// The stored entry when anything exists at the sidecar path (never replaced, even when
// damaged: its read error is returned); otherwise a new pending entry, written.
Result<UploadQueueEntry> ensure_upload_sidecar(const std::string& recording_path,
                                               const std::optional<std::string>& key_id,
                                               const std::optional<SidecarMetadata>& metadata);

// Records one more attempt: failed with the error, or uploaded. Creates a plain sidecar
// first when there is none.
Result<UploadQueueEntry> set_upload_status(const std::filesystem::path& recording_path, bool success,
                                           const std::optional<std::string>& error);

// One more attempt with this status and error text, on a sidecar already read (`stored`,
// as read_sidecar_at gives it): a stored error is returned and nothing is written;
// without an entry a plain one for `recording_path` is started. Writes to `sidecar`.
Result<UploadQueueEntry> record_attempt_at(const std::filesystem::path& sidecar,
                                           const std::string& recording_path,
                                           const Result<std::optional<UploadQueueEntry>>& stored,
                                           UploadStatus status, const std::optional<std::string>& error);

// Removes the sidecar, then (when asked) the recording; what is already gone counts as
// removed. Errors: "Failed removing upload sidecar: {e}" (the recording is then left
// alone) and "Failed removing recording file: {e}".
Status delete_upload_sidecar(const std::filesystem::path& recording_path, bool delete_file);

// The parsable sidecars of the folder (its own regular files only, links not followed),
// newest updated_at first, equal times in folder order. A sidecar that is not UTF-8, is
// larger than kMaxSidecarBytes or stops being a regular file before it is opened is
// skipped with a WARN line in backend.log; one that does not parse is skipped silently.
Result<std::vector<UploadQueueEntry>> list_upload_sidecars(const std::filesystem::path& folder);

}  // namespace galvorue
