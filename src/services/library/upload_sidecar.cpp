/*
 * Keeps each recording's upload state in a JSON sidecar beside it, whose path is the recording
 * path with kSidecarSuffix appended. Reads pass through read_regular_file under kMaxSidecarBytes,
 * a UTF-8 check, parse_strict and read_fields; writes pass through serialize_upload_sidecar, the
 * same size cap and replace_file_atomically, so whatever is written can be read back.
 * record_attempt_at works from a sidecar read earlier, as ResolvedRecording holds it, while
 * set_upload_status reads the sidecar and then records. list_upload_sidecars walks a folder, skips
 * sidecars it cannot use, and sorts the rest with the latest update first.
 */
#include "services/library/upload_sidecar.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include "foundation/backend_log.h"
#include "services/library/folder_entries.h"
#include "services/library/plain_files.h"
#include "util/clock.h"
#include "util/os_error.h"
#include "util/text.h"
#include "util/whole_file.h"

namespace galvorue {
namespace {

constexpr const char* kReadFailed = "Failed reading upload sidecar";
constexpr const char* kParseFailed = "Failed parsing upload sidecar JSON";
constexpr const char* kSerializeFailed = "Failed serializing upload sidecar JSON";
constexpr const char* kWriteFailed = "Failed writing upload sidecar";

// The path's text without trailing slashes ("/" alone stays).
std::string without_trailing_slashes(const std::filesystem::path& path) {
  // "/rec/a.ogg//" becomes "/rec/a.ogg", so neither the file name nor the sidecar path sees an
  // empty last component.
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

Result<UploadStatus> read_status(const Json& object) {
  RecordReader reader(object, "struct UploadQueueEntry");
  // A missing or non-string status fails here, before its spelling is checked.
  auto text = reader.req_string("status");
  if (!text) return std::unexpected(text.error());
  auto status = parse_upload_status(*text);
  if (!status) return Err("unknown variant `" + *text + "`, expected one of `pending`, `uploaded`, `failed`");
  return *status;
}

Result<uint32_t> read_attempts(const Json& object) {
  RecordReader reader(object, "struct UploadQueueEntry");
  // opt_value reports null and absence alike, so contains() separates them: {"attempts": null}
  // gives "invalid type: null, expected u32", and a missing key gives "missing field `attempts`".
  auto present = reader.opt_value("attempts");
  if (!present) return std::unexpected(present.error());
  if (!*present) {
    if (object.contains("attempts")) return Err("invalid type: null, expected u32");
    return Err("missing field `attempts`");
  }
  auto value = reader.opt_u32("attempts");
  if (!value) return std::unexpected(value.error());
  // The value was just shown to be present, so the inner optional can be dereferenced; the type
  // and range checks are opt_u32's.
  return **value;
}

Result<UploadQueueEntry> read_fields(const Json& object) {
  RecordReader reader(object, "struct UploadQueueEntry");
  // A non-object fails here, before any field is looked up.
  if (auto s = reader.expect_object(); !s) return std::unexpected(s.error());
  UploadQueueEntry entry;
  // Moves a successful value into its field, or passes the error on unchanged.
  auto take = [](auto result, auto& target) -> Status {
    if (!result) return std::unexpected(result.error());
    target = std::move(*result);
    return Ok();
  };
  // Fields are read in this fixed order and the first failure stops the chain, so the error names
  // the first bad field in this order, not in the order of the file.
  Status s = take(reader.req_string("recording_path"), entry.recording_path);
  if (s) s = take(read_status(object), entry.status);
  if (s) s = take(read_attempts(object), entry.attempts);
  if (s) s = take(reader.opt_string("last_error"), entry.last_error);
  if (s) s = take(reader.req_string("created_at"), entry.created_at);
  if (s) s = take(reader.req_string("updated_at"), entry.updated_at);
  if (s) s = take(reader.opt_string("key_id"), entry.key_id);
  if (s) s = take(reader.opt_string("session_id"), entry.session_id);
  if (s) s = take(reader.opt_string("patient_folder_id"), entry.patient_folder_id);
  if (s) s = take(reader.opt_string("patient_folder_name"), entry.patient_folder_name);
  if (s) s = take(reader.opt_string("return_url"), entry.return_url);
  if (s) s = take(reader.opt_string("note_type"), entry.note_type);
  if (s) s = take(reader.opt_number("duration_minutes"), entry.duration_minutes);
  if (!s) return std::unexpected(s.error());
  return entry;
}

UploadQueueEntry new_entry(const std::string& recording_path, const std::optional<std::string>& key_id,
                           const std::optional<SidecarMetadata>& metadata) {
  UploadQueueEntry entry;
  entry.recording_path = recording_path;
  // created_at and updated_at get one shared timestamp, so a new entry reads as never updated.
  entry.created_at = now_local_timestamp();
  entry.updated_at = entry.created_at;
  entry.key_id = key_id;
  // Without metadata, the session, folder, return URL, note type and duration fields keep their
  // empty defaults.
  if (metadata) {
    entry.session_id = metadata->session_id;
    entry.patient_folder_id = metadata->patient_folder_id;
    entry.patient_folder_name = metadata->patient_folder_name;
    entry.return_url = metadata->return_url;
    entry.note_type = metadata->note_type;
    entry.duration_minutes = metadata->duration_minutes;
  }
  return entry;
}

// Anything at all, a dangling link included.
bool exists_at(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

Result<UploadQueueEntry> read_sidecar_text(const std::filesystem::path& sidecar) {
  auto bytes = read_regular_file(sidecar, kMaxSidecarBytes);
  // A missing, non-regular or oversized file, or invalid UTF-8, is reported under kReadFailed;
  // only a JSON or field error uses kParseFailed.
  if (!bytes) return Err(kReadFailed, bytes.error().text);
  if (!is_valid_utf8(*bytes)) return Err(kReadFailed, "stream did not contain valid UTF-8");
  auto entry = parse_upload_sidecar(*bytes);
  if (!entry) return Err(kParseFailed, entry.error());
  return entry;
}

std::optional<UploadQueueEntry> skipped(std::string_view why, const std::filesystem::path& sidecar) {
  // One damaged file must not hide the whole queue; the log says why it is missing.
  append_backend_log(log_line(
      "WARN", "Skipped upload sidecar that " + std::string(why) + ": " + lossy_utf8(sidecar.string())));
  return std::nullopt;
}

// One sidecar of a folder listing: its entry, none to skip it, or an error that ends the listing.
Result<std::optional<UploadQueueEntry>> read_listed_sidecar(const std::filesystem::path& sidecar) {
  auto bytes = read_regular_file(sidecar, kMaxSidecarBytes);
  // Only a file the system refused to read ends the whole listing.
  if (!bytes && bytes.error().fault == FileFault::kUnreadable) return Err(kReadFailed, bytes.error().text);
  if (!bytes)
    return skipped(bytes.error().fault == FileFault::kTooLarge ? "is too large" : "is not a regular file",
                   sidecar);
  if (!is_valid_utf8(*bytes)) return skipped("is not valid UTF-8", sidecar);
  auto entry = parse_upload_sidecar(*bytes);
  // A sidecar that does not parse is skipped silently, without the log line that the other skips
  // write.
  if (!entry) return std::optional<UploadQueueEntry>();
  return std::optional<UploadQueueEntry>(std::move(*entry));
}

}  // namespace

std::string_view upload_status_text(UploadStatus status) {
  switch (status) {
    case UploadStatus::kPending:
      return "pending";
    case UploadStatus::kUploaded:
      return "uploaded";
    case UploadStatus::kFailed:
      return "failed";
  }
  // Reached only for a value outside the three enumerators, such as one produced by a cast.
  return "pending";
}

std::optional<UploadStatus> parse_upload_status(std::string_view text) {
  if (text == "pending") return UploadStatus::kPending;
  if (text == "uploaded") return UploadStatus::kUploaded;
  if (text == "failed") return UploadStatus::kFailed;
  return std::nullopt;
}

// Uses the same clock and format as log lines.
std::string now_local_timestamp() { return log_timestamp(); }

Result<std::string> recording_file_name(const std::filesystem::path& recording_path) {
  std::string text = without_trailing_slashes(recording_path);
  auto slash = text.rfind('/');
  // "/" stays "/" after trimming, so rfind finds 0 and the name is empty, which is refused like
  // "." and "..".
  std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name))
    return Err(std::string(kInvalidRecordingFileName));
  return name;
}

Result<std::filesystem::path> sidecar_path_for(const std::filesystem::path& recording_path) {
  auto name = recording_file_name(recording_path);
  if (!name) return std::unexpected(name.error());
  // Built by appending to the text rather than with "/", so "/r/a.ogg" gets the suffix directly;
  // checking the name first keeps the suffix off "/" or "..".
  return std::filesystem::path(without_trailing_slashes(recording_path) + std::string(kSidecarSuffix));
}

Json sidecar_to_json(const UploadQueueEntry& entry) {
  Json j = Json::object();
  j["recording_path"] = entry.recording_path;
  j["status"] = std::string(upload_status_text(entry.status));
  j["attempts"] = entry.attempts;
  j["last_error"] = json_or_null(entry.last_error);
  j["created_at"] = entry.created_at;
  j["updated_at"] = entry.updated_at;
  j["key_id"] = json_or_null(entry.key_id);
  j["session_id"] = json_or_null(entry.session_id);
  j["patient_folder_id"] = json_or_null(entry.patient_folder_id);
  j["patient_folder_name"] = json_or_null(entry.patient_folder_name);
  j["return_url"] = json_or_null(entry.return_url);
  j["note_type"] = json_or_null(entry.note_type);
  // A missing, NaN or infinite duration is stored as null, since JSON numbers cannot hold NaN or
  // infinity.
  bool finite = entry.duration_minutes && std::isfinite(*entry.duration_minutes);
  j["duration_minutes"] = finite ? Json(*entry.duration_minutes) : Json(nullptr);
  return j;
}

Result<std::string> serialize_upload_sidecar(const UploadQueueEntry& entry) {
  // recording_path is checked first, to give a specific message; any exception raised while
  // building or printing the JSON becomes a kSerializeFailed error.
  if (!is_valid_utf8(entry.recording_path))
    return Err(kSerializeFailed, "path contains invalid UTF-8 characters");
  try {
    return to_pretty(sidecar_to_json(entry));
  } catch (const std::exception& e) {
    return Err(kSerializeFailed, e.what());
  }
}

Result<UploadQueueEntry> parse_upload_sidecar(std::string_view text) {
  auto json = parse_strict(text);
  if (!json) return std::unexpected(json.error());
  return read_fields(*json);
}

Result<UploadQueueEntry> read_upload_sidecar(const std::filesystem::path& recording_path) {
  auto sidecar = sidecar_path_for(recording_path);
  if (!sidecar) return std::unexpected(sidecar.error());
  return read_sidecar_text(*sidecar);
}

Result<std::optional<UploadQueueEntry>> read_sidecar_at(const std::filesystem::path& sidecar) {
  // Only when nothing is at the path is there no sidecar. Anything there, a dangling link or a
  // folder included, is read and gives an error, so it is never mistaken for absent and
  // overwritten.
  if (!exists_at(sidecar)) return std::optional<UploadQueueEntry>();
  auto entry = read_sidecar_text(sidecar);
  if (!entry) return std::unexpected(entry.error());
  return std::optional<UploadQueueEntry>(std::move(*entry));
}

Status write_upload_sidecar_at(const std::filesystem::path& sidecar, const UploadQueueEntry& entry) {
  auto text = serialize_upload_sidecar(entry);
  if (!text) return std::unexpected(text.error());
  // Whatever is written must read back.
  if (text->size() > kMaxSidecarBytes)
    return Err(kWriteFailed, "text is larger than " + std::to_string(kMaxSidecarBytes) + " bytes");
  if (auto s = replace_file_atomically(sidecar, *text); !s) return Err(kWriteFailed, s.error());
  return Ok();
}

Status write_upload_sidecar(const UploadQueueEntry& entry) {
  auto sidecar = sidecar_path_for(entry.recording_path);
  if (!sidecar) return std::unexpected(sidecar.error());
  return write_upload_sidecar_at(*sidecar, entry);
}

Result<UploadQueueEntry> ensure_upload_sidecar(const std::string& recording_path,
                                               const std::optional<std::string>& key_id,
                                               const std::optional<SidecarMetadata>& metadata) {
  auto sidecar = sidecar_path_for(recording_path);
  if (!sidecar) return std::unexpected(sidecar.error());
  // An existing sidecar is returned as read: the key_id and metadata passed here are ignored for
  // it, and a damaged one returns its read error instead of being replaced.
  if (exists_at(*sidecar)) return read_upload_sidecar(recording_path);
  UploadQueueEntry entry = new_entry(recording_path, key_id, metadata);
  if (auto s = write_upload_sidecar(entry); !s) return std::unexpected(s.error());
  return entry;
}

Result<UploadQueueEntry> set_upload_status(const std::filesystem::path& recording_path, bool success,
                                           const std::optional<std::string>& error) {
  auto sidecar = sidecar_path_for(recording_path);
  if (!sidecar) return std::unexpected(sidecar.error());
  // On success the error is dropped, so last_error is cleared.
  return record_attempt_at(*sidecar, recording_path.string(), read_sidecar_at(*sidecar),
                           success ? UploadStatus::kUploaded : UploadStatus::kFailed,
                           success ? std::nullopt : error);
}

Result<UploadQueueEntry> record_attempt_at(const std::filesystem::path& sidecar,
                                           const std::string& recording_path,
                                           const Result<std::optional<UploadQueueEntry>>& stored,
                                           UploadStatus status, const std::optional<std::string>& error) {
  // A stored read error is passed on, so a sidecar that cannot be used is never overwritten.
  if (!stored) return std::unexpected(stored.error());
  // With no sidecar, a fresh entry is made without a key or metadata.
  UploadQueueEntry entry = *stored ? **stored : new_entry(recording_path, std::nullopt, std::nullopt);
  // attempts stops at the uint32_t maximum instead of wrapping to 0.
  if (entry.attempts < std::numeric_limits<uint32_t>::max()) ++entry.attempts;
  entry.updated_at = now_local_timestamp();
  entry.status = status;
  // Replaced on every attempt, so a success clears the earlier error.
  entry.last_error = error;
  if (auto s = write_upload_sidecar_at(sidecar, entry); !s) return std::unexpected(s.error());
  return entry;
}

namespace {

// Nothing there counts as removed.
Status remove_entry(const std::filesystem::path& path, std::string_view step) {
  // ENOENT counts as removed, so removing twice succeeds.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return Ok();
  return Err(step, last_os_error());
}

}  // namespace

Status delete_upload_sidecar(const std::filesystem::path& recording_path, bool delete_file) {
  auto sidecar = sidecar_path_for(recording_path);
  if (!sidecar) return std::unexpected(sidecar.error());
  // A sidecar that stays keeps its recording: the entry is still listed, with its file.
  if (auto removed = remove_entry(*sidecar, "Failed removing upload sidecar"); !removed) return removed;
  // Runs only once the sidecar is gone; a failure here leaves the recording without its sidecar.
  if (delete_file) return remove_entry(recording_path, "Failed removing recording file");
  return Ok();
}

Result<std::vector<UploadQueueEntry>> list_upload_sidecars(const std::filesystem::path& folder) {
  auto names = list_folder_names(folder);
  if (!names) return std::unexpected(names.error());
  std::vector<UploadQueueEntry> entries;
  for (const auto& name : *names) {
    // Names that are not valid UTF-8 are skipped silently.
    if (!name.ends_with(kSidecarSuffix) || !is_valid_utf8(name)) continue;
    auto path = folder / name;
    // lstat-based, so a link named like a sidecar is skipped before any open.
    if (!is_regular_entry(path)) continue;
    auto entry = read_listed_sidecar(path);
    // One sidecar the system refuses to read, for example for lack of permission, fails the whole
    // listing.
    if (!entry) return std::unexpected(entry.error());
    if (*entry) entries.push_back(std::move(**entry));
  }
  // Timestamps are compared as text, greatest first; the sort is stable, so entries with equal
  // timestamps keep the order of the folder listing.
  std::stable_sort(entries.begin(), entries.end(), [](const UploadQueueEntry& a, const UploadQueueEntry& b) {
    return a.updated_at > b.updated_at;
  });
  return entries;
}

}  // namespace galvorue
