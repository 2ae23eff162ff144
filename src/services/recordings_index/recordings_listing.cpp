#include "services/recordings_index/recordings_listing.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <unordered_set>

#include "services/library/folder_entries.h"
#include "services/library/recording_kind.h"
#include "services/library/upload_sidecar.h"
#include "services/recordings_index/local_time.h"
#include "util/text.h"

namespace galvorue {
namespace {

std::string_view status_for_display(UploadStatus status) {
  switch (status) {
    case UploadStatus::kPending:
      return "processing";
    case UploadStatus::kUploaded:
      return "processed";
    case UploadStatus::kFailed:
      return "failed";
  }
  return "unknown";
}

// The time in the name "recording_<time>.…", else the file's modification time; none for a
// modification time outside the years 0..9999.
std::optional<LocalDateTime> recording_time(std::string_view name, const struct stat& st) {
  constexpr std::string_view kPrefix = "recording_";
  if (name.starts_with(kPrefix)) {
    std::string_view rest = name.substr(kPrefix.size());
    if (auto parsed = parse_file_name_time(rest.substr(0, rest.find('.')))) return *parsed;
  }
  return local_time_of(st.st_mtim.tv_sec);
}

uint64_t sort_key_of(const std::optional<LocalDateTime>& local) {
  if (!local) return 0;
  auto instant = unique_instant(*local);
  // A time before 1970 has no place on the unsigned scale: it sorts as 0, like a gap.
  if (!instant || *instant < 0) return 0;
  return static_cast<uint64_t>(*instant) * 1000;
}

void merge_sidecar(RecordingIndexEntry& row, const UploadQueueEntry& sidecar) {
  row.status = status_for_display(sidecar.status);
  row.attempts = sidecar.attempts;
  row.last_error = sidecar.last_error;
  row.patient_folder_id = sidecar.patient_folder_id;
  row.patient_folder_name = sidecar.patient_folder_name;
  row.note_type = sidecar.note_type;
  row.session_id = sidecar.session_id;
}

}  // namespace

Result<std::vector<RecordingIndexEntry>> list_recordings(const std::filesystem::path& folder) {
  auto names = list_folder_names(folder);
  if (!names) return std::unexpected(names.error());
  // A sidecar is read only when the folder holds one: most rows then cost a single stat.
  std::unordered_set<std::string_view> present(names->begin(), names->end());
  tzset();
  std::vector<RecordingIndexEntry> rows;
  rows.reserve(names->size());
  for (const auto& name : *names) {
    auto kind = recording_kind_of(name);
    if (!kind || !is_valid_utf8(name)) continue;
    auto path = folder / name;
    struct stat st {};
    // The entry itself: a link is never followed to a file elsewhere.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    auto time = recording_time(name, st);
    RecordingIndexEntry row;
    row.path = lossy_utf8(path.string());
    row.created_at = time ? display_time(*time) : "unknown";
    row.status = "unknown";
    row.encrypted = kind->encrypted;
    row.sort_key = sort_key_of(time);
    if (present.contains(name + std::string(kSidecarSuffix)))
      if (auto sidecar = read_upload_sidecar(path)) merge_sidecar(row, *sidecar);
    rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const RecordingIndexEntry& a, const RecordingIndexEntry& b) {
    return a.path > b.path;
  });
  return rows;
}

}  // namespace galvorue
