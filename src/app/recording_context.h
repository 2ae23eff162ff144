// The context of the session being recorded, set by the front end.
#pragma once

#include <optional>
#include <string>

#include "util/json.h"

namespace galvorue {

struct RecordingContext {
  // None when the recording was started while the service could not be reached: it is
  // filed by folder and note type alone, and the upload opens its session.
  std::optional<std::string> session_id;
  std::optional<std::string> patient_folder_id;
  std::optional<std::string> patient_folder_name;
  std::optional<std::string> return_url;
  std::optional<std::string> note_type;
  std::optional<std::string> summary_type;

  bool operator==(const RecordingContext&) const = default;
};

// All six keys in order, null for none.
Json to_json(const RecordingContext& context);

}  // namespace galvorue
