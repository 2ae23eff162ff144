// One row of the recordings list; also the summary of an uploaded recording that the
// front end keeps in its history.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "util/json.h"

namespace galvorue {

struct RecordingIndexEntry {
  std::string path;
  std::string title = "Session";
  std::string created_at;
  std::optional<uint32_t> duration_minutes;
  std::string status;  // "processing", "processed", "failed" or "unknown"
  uint32_t attempts = 0;
  std::optional<std::string> last_error;
  bool encrypted = false;
  std::optional<std::string> patient_folder_id;
  std::optional<std::string> patient_folder_name;
  std::optional<std::string> note_type;
  std::optional<std::string> session_id;
  bool history_only = false;
  uint64_t sort_key = 0;

  bool operator==(const RecordingIndexEntry&) const = default;
};

// The 14 keys in their fixed order, absent values as null.
Json to_json(const RecordingIndexEntry& entry);

}  // namespace galvorue
