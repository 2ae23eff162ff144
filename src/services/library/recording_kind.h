// Which file names of the recordings folder are recordings.
#pragma once

#include <optional>
#include <string_view>

namespace galvorue {

// Whether a file name is listed as a recording, and whether it is encrypted: ".age" is an
// encrypted recording, ".ogg" and ".wav" plain ones; byte-exact and case-sensitive.
struct RecordingKind {
  bool encrypted = false;
};
std::optional<RecordingKind> recording_kind_of(std::string_view file_name);

}  // namespace galvorue
