// The upload sidecar of a finished recording. The finisher writes it as soon as the file is
// closed, before the recording is announced, so a page that misses the announcement
// (loading, reloading, its web process gone) costs the recording nothing; the finalize
// then finds it written. One that cannot be written (the disk is still full, say) is kept
// in `AppState::pending_sidecars` with what was known of it, and written at the next read
// of the upload queue and the next start of a recording, so that the recording keeps the
// context it was made under. Until then no upload takes the recording, which would go
// without that context.
//
// The pending sidecars live in memory only: the program tries each one last time as it
// ends, and one that still fails is an ERROR line naming the recording, its session and
// its client folder, so that it can be filed by hand.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "foundation/app_handle.h"
#include "services/library/upload_sidecar.h"
#include "util/result.h"

namespace galvorue {

// Writes the sidecar, or keeps it pending when the write fails. A failure is an ERROR line
// and a critical-banner, unless the same failure was told for this recording already.
void write_or_keep_sidecar(const AppState& state, AppHandle& app, PendingSidecar sidecar);

// Writes the pending sidecars again. A written one is dropped (an INFO line), and so is one
// whose recording is gone (a WARN line: a sidecar would queue a file that is not there);
// one that fails again stays, with an ERROR line only when the failure is not the one
// told before.
void write_pending_sidecars(const AppState& state);

// The last try of every pending sidecar, as the program ends: a written one is an INFO
// line, one that fails again an ERROR line with what files the recording by hand. None is
// pending afterwards.
void write_pending_sidecars_at_exit(const AppState& state);

// The last failure of the pending sidecar of this recording (known under any of its
// names), or none when its sidecar is not pending.
std::optional<std::string> pending_sidecar_error(const AppState& state,
                                                 const std::filesystem::path& recording);

}  // namespace galvorue
