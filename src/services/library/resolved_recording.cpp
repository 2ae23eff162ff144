/*
 * Builds a ResolvedRecording by deriving the file name and sidecar path, opening the recording
 * once and reading its sidecar.
 */
#include "services/library/resolved_recording.h"

#include "services/library/plain_files.h"

namespace galvorue {

Result<ResolvedRecording> resolve_recording(const std::filesystem::path& path) {
  ResolvedRecording r;
  r.path = path;
  auto name = recording_file_name(path);
  auto sidecar = sidecar_path_for(path);
  if (!name || !sidecar) return Err("Invalid file name");
  r.file_name = std::move(*name);
  r.sidecar_path = std::move(*sidecar);
  auto opened = open_regular_file(path);
  // A link, folder or special file ends resolution; any other open error is kept in r.file so that
  // the upload fails later, as an unreadable file.
  if (!opened && opened.error().fault == FileFault::kNotRegular)
    return Err(kNotARecordingFileText + path.string());
  if (opened) {
    r.size = opened->size;
    r.file = std::make_shared<const OwnedFd>(std::move(opened->fd));
  } else {
    r.file = Err(opened.error().text);
    std::error_code ec;
    // Only a path the system reports as absent sets found to false; any other error from
    // symlink_status leaves it true.
    r.found = std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
  }
  r.sidecar = read_sidecar_at(r.sidecar_path);
  return r;
}

}  // namespace galvorue
