// The upload sidecar of a finished recording. It is written when the recording is
// finalized; one that cannot be written then (the disk is still full, say) is kept in
// `AppState::pending_sidecars` with what the finalize knew, and written at the next read
// of the upload queue and the next start of a recording, so that the recording keeps the
// context it was made under. Until then no upload takes the recording, which would go
// without that context.
//
// The pending sidecars live in memory only: when the program ends with one still pending,
// nothing more can be done for it. The recording stays in its folder without a sidecar
// and is listed as any such file is.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "services/library/upload_sidecar.h"
#include "util/result.h"

namespace galvorue {

// Writes the recording's sidecar with its context (and the duration, when there is a
// context and the duration is above 0); a sidecar already there is kept as it is.
Result<UploadQueueEntry> write_recording_sidecar(const PendingSidecar& sidecar);

// Keeps a sidecar whose write failed, in place of one kept for the same path.
void keep_sidecar_pending(const AppState& state, PendingSidecar sidecar);

// Forgets the pending sidecar of this path, once it is written.
void drop_pending_sidecar(const AppState& state, const std::string& recording_path);

// Writes the pending sidecars again. A written one is dropped (an INFO line), and so is one
// whose recording is gone (a WARN line: a sidecar would queue a file that is not there);
// one that fails again stays, with an ERROR line only when the failure is not the one
// told before.
void write_pending_sidecars(const AppState& state);

// The last failure of the pending sidecar of this recording (known under any of its
// names), or none when its sidecar is not pending.
std::optional<std::string> pending_sidecar_error(const AppState& state,
                                                 const std::filesystem::path& recording);

}  // namespace galvorue
