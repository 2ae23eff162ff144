/*
 * Turns a recording context into the JSON object that get_recording_context replies with.
 */
#include "app/recording_context.h"

namespace galvorue {
Json to_json(const RecordingContext& c) {
  Json j = Json::object();
  j["session_id"] = json_or_null(c.session_id);
  j["patient_folder_id"] = json_or_null(c.patient_folder_id);
  j["patient_folder_name"] = json_or_null(c.patient_folder_name);
  j["return_url"] = json_or_null(c.return_url);
  j["note_type"] = json_or_null(c.note_type);
  j["summary_type"] = json_or_null(c.summary_type);
  return j;
}

}  // namespace galvorue
