// A recording resolved once for its whole way to the backend: its path, file name and
// sidecar path, its sidecar as read at that moment, and the recording itself opened for
// reading. Every later step of an upload (sending, recording a failure, removing after a
// confirmation) works from this value and derives or reads nothing again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "services/library/upload_sidecar.h"
#include "util/owned_fd.h"
#include "util/result.h"

namespace galvorue {

// Followed by the path: a link, a folder or a special file named like a recording.
inline constexpr const char* kNotARecordingFileText = "Not a recording file: ";

struct ResolvedRecording {
  std::filesystem::path path;
  std::string file_name;
  std::filesystem::path sidecar_path;
  // None when there is no sidecar; the read or parse error when there is one that
  // cannot be used (it is then never overwritten).
  Result<std::optional<UploadQueueEntry>> sidecar = std::optional<UploadQueueEntry>();
  // The open recording, shared by every attempt (each reads from offset 0); or why it
  // could not be opened ("No such file or directory (os error 2)").
  Result<std::shared_ptr<const OwnedFd>> file = std::shared_ptr<const OwnedFd>();
  uint64_t size = 0;  // when it was opened; 0 when it could not be
  // Whether anything was at the path; a failed attempt on nothing, with no sidecar either,
  // belongs to no recording and is recorded nowhere.
  bool found = true;

  // The sidecar's entry when one could be read.
  const UploadQueueEntry* stored_entry() const { return sidecar && *sidecar ? &**sidecar : nullptr; }
};

// Errors: "Invalid file name" (no usable file name) and "Not a recording file: {path}"
// (a link, folder or special file). A recording that cannot be opened for another reason
// (missing, no permission) still resolves: its upload then fails as an unreadable file.
Result<ResolvedRecording> resolve_recording(const std::filesystem::path& path);

}  // namespace galvorue
