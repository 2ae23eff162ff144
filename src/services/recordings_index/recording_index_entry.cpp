#include "services/recordings_index/recording_index_entry.h"

namespace galvorue {
namespace {

template <class T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

Json to_json(const RecordingIndexEntry& e) {
  Json j = Json::object();
  j["path"] = e.path;
  j["title"] = e.title;
  j["created_at"] = e.created_at;
  j["duration_minutes"] = optional_json(e.duration_minutes);
  j["status"] = e.status;
  j["attempts"] = e.attempts;
  j["last_error"] = optional_json(e.last_error);
  j["encrypted"] = e.encrypted;
  j["patient_folder_id"] = optional_json(e.patient_folder_id);
  j["patient_folder_name"] = optional_json(e.patient_folder_name);
  j["note_type"] = optional_json(e.note_type);
  j["session_id"] = optional_json(e.session_id);
  j["history_only"] = e.history_only;
  j["sort_key"] = e.sort_key;
  return j;
}

}  // namespace galvorue
