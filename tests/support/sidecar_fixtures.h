// Upload sidecars as the tests of the sidecar listing and the upload queue lay them out.
#pragma once

#include <filesystem>
#include <string>

#include "services/library/upload_sidecar.h"
#include "support/fakes.h"

namespace galvorue::testing {

// The sidecar of `recording` with this status, created at a fixed time and last updated at
// `updated_at`: one attempt behind a failed or uploaded one, none behind a pending one.
inline UploadQueueEntry queued_sidecar(const std::filesystem::path& recording, UploadStatus status,
                                       std::string updated_at) {
  UploadQueueEntry e;
  e.recording_path = recording.string();
  e.status = status;
  e.attempts = status == UploadStatus::kPending ? 0 : 1;
  e.created_at = "2025-01-01 00:00:00";
  e.updated_at = std::move(updated_at);
  return e;
}

// Writes the entry as the sidecar of `folder/name`, whatever path the entry itself holds.
inline void put_sidecar(const std::filesystem::path& folder, const std::string& name,
                        const UploadQueueEntry& entry) {
  write_text(folder / (name + std::string(kSidecarSuffix)), *serialize_upload_sidecar(entry));
}

}  // namespace galvorue::testing
