// What one upload sends: the URL, the parts of the multipart form and the
// Authorization header, worked out from the inputs without touching the network.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace galvorue {

// The metadata sent with a recording.
struct UploadInputs {
  std::optional<std::string> key_id;
  std::optional<std::string> model;
  std::optional<std::string> token;
  std::optional<std::string> session_id;
  std::optional<std::string> patient_folder_id;
  std::optional<std::string> note_type;
  std::optional<double> duration_minutes;
};

struct TextPart {
  std::string name;
  std::string value;
  bool operator==(const TextPart&) const = default;
};

// base + path, the path given a leading "/" when it lacks one ("" gives "/").
std::string upload_url(std::string_view base_url, std::string_view upload_path);

// The media type of a file name by its last extension, case-insensitive;
// "application/octet-stream" when it has none or it is unknown.
std::string media_type_for(std::string_view file_name);

// The shortest decimal text that reads back as the same number, no exponent and no
// ".0" (30 -> "30", 12.5 -> "12.5"); none unless the duration is greater than zero.
std::optional<std::string> duration_part_text(std::optional<double> minutes);

// key_id, model, session_id, patient_folder_id, note_type (each trimmed, when not blank)
// and duration_minutes, in that order.
std::vector<TextPart> text_parts(const UploadInputs& inputs);

// The trimmed token, none when blank. A token with control characters is refused: it
// would split the header.
Result<std::optional<std::string>> bearer_token(const std::optional<std::string>& token);

}  // namespace galvorue
