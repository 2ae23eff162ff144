/*
 * Classifies a recording file name purely by its ending; sidecar names are excluded before any
 * extension is checked.
 */
#include "services/library/recording_kind.h"

#include "services/library/upload_sidecar.h"

namespace galvorue {

std::optional<RecordingKind> recording_kind_of(std::string_view file_name) {
  if (file_name.ends_with(kSidecarSuffix)) return std::nullopt;
  if (file_name.ends_with(".age")) return RecordingKind{true};
  if (file_name.ends_with(".ogg") || file_name.ends_with(".wav")) return RecordingKind{false};
  return std::nullopt;
}

}  // namespace galvorue
