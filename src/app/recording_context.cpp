#include "app/recording_context.h"

namespace galvorue {
namespace {
Json opt(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
}  // namespace

Json to_json(const RecordingContext& c) {
  Json j = Json::object();
  j["session_id"] = c.session_id;
  j["patient_folder_id"] = opt(c.patient_folder_id);
  j["patient_folder_name"] = opt(c.patient_folder_name);
  j["return_url"] = opt(c.return_url);
  j["note_type"] = opt(c.note_type);
  j["summary_type"] = opt(c.summary_type);
  return j;
}

}  // namespace galvorue
