/*
 * Writes each field of a recordings-list row under a key of the same name in one JSON object,
 * passing optional fields through json_or_null.
 */
#include "services/recordings_index/recording_index_entry.h"

namespace galvorue {
Json to_json(const RecordingIndexEntry& e) {
  Json j = Json::object();
  j["path"] = e.path;
  j["title"] = e.title;
  j["created_at"] = e.created_at;
  j["duration_minutes"] = json_or_null(e.duration_minutes);
  j["status"] = e.status;
  j["attempts"] = e.attempts;
  j["last_error"] = json_or_null(e.last_error);
  j["encrypted"] = e.encrypted;
  j["patient_folder_id"] = json_or_null(e.patient_folder_id);
  j["patient_folder_name"] = json_or_null(e.patient_folder_name);
  j["note_type"] = json_or_null(e.note_type);
  j["session_id"] = json_or_null(e.session_id);
  j["history_only"] = e.history_only;
  // For listing rows this is epoch milliseconds, or 0 when the time is unknown. For history rows
  // it is the time the summary was built.
  j["sort_key"] = e.sort_key;
  return j;
}

}  // namespace galvorue
