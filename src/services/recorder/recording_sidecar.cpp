#include "services/recorder/recording_sidecar.h"

#include <algorithm>
#include <system_error>

#include "foundation/backend_log.h"
#include "services/library/recording_identity.h"
#include "util/text.h"

namespace galvorue {
namespace {

std::optional<SidecarMetadata> metadata_of(const PendingSidecar& sidecar) {
  if (!sidecar.context) return std::nullopt;
  const RecordingContext& context = *sidecar.context;
  SidecarMetadata m;
  if (sidecar.duration_minutes && *sidecar.duration_minutes > 0)
    m.duration_minutes = sidecar.duration_minutes;
  m.session_id = context.session_id;
  m.patient_folder_id = context.patient_folder_id;
  m.patient_folder_name = context.patient_folder_name;
  m.return_url = context.return_url;
  m.note_type = context.note_type;
  return m;
}

// Anything at the path counts, a dangling link included.
bool anything_at(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Writes the recording's sidecar with its context (and the duration, when there is a
// context and the duration is above 0); a sidecar already there is kept as it is.
Result<UploadQueueEntry> write_recording_sidecar(const PendingSidecar& sidecar) {
  return ensure_upload_sidecar(sidecar.recording_path, sidecar.key_id, metadata_of(sidecar));
}

// Writes the sidecar of a recording that is still there. A recording that is gone gets none
// (a sidecar would queue a file that is not there): a WARN line, and no result.
std::optional<Result<UploadQueueEntry>> write_if_recording_there(const PendingSidecar& sidecar) {
  if (!anything_at(sidecar.recording_path)) {
    append_backend_log(log_line(
        "WARN", "Upload entry dropped, its recording is gone: " + lossy_utf8(sidecar.recording_path)));
    return std::nullopt;
  }
  return write_recording_sidecar(sidecar);
}

void forget_pending(std::vector<PendingSidecar>& pending, const std::filesystem::path& recording) {
  std::erase_if(pending,
                [&](const PendingSidecar& p) { return same_recording(p.recording_path, recording); });
}

// Keeps a sidecar whose write failed, in place of one kept for the same path.
void keep_sidecar_pending(const AppState& state, PendingSidecar sidecar) {
  auto pending = state.pending_sidecars.lock();
  if (!pending) return;
  forget_pending(**pending, sidecar.recording_path);
  (*pending)->push_back(std::move(sidecar));
}

// Forgets the pending sidecar of this path, once it is written.
void drop_pending_sidecar(const AppState& state, const std::string& recording_path) {
  auto pending = state.pending_sidecars.lock();
  if (!pending) return;
  forget_pending(**pending, recording_path);
}

// True when the sidecar needs no more tries.
bool settled_now(PendingSidecar& sidecar) {
  auto written = write_if_recording_there(sidecar);
  if (!written) return true;
  const std::string shown = lossy_utf8(sidecar.recording_path);
  if (*written) {
    append_backend_log(log_line("INFO", "Upload entry written after all: " + shown));
    return true;
  }
  // Asked at every poll of the queue: the same failure is told once.
  if (written->error() != sidecar.last_error) {
    sidecar.last_error = written->error();
    append_backend_log(log_line(
        "ERROR", "The upload entry still could not be written (" + shown + "): " + written->error()));
  }
  return false;
}

// Without its sidecar the recording is not in the upload queue until a later try writes
// it, so the user is told at once.
void report_unlisted_recording(AppHandle& app, const std::string& path, const std::string& error) {
  std::string text =
      "The recording was saved, but its upload entry could not be written (" + path + "): " + error;
  append_backend_log(log_line("ERROR", text));
  app.emit("critical-banner", Json(text));
}

std::string id_or_none(const std::optional<RecordingContext>& context,
                       std::optional<std::string> RecordingContext::*field) {
  if (!context || !(*context.*field)) return "none";
  return *(*context.*field);
}

// Nothing remembers the recording's context after this: the log line is what is left to
// file it by hand.
void write_before_exit(const PendingSidecar& sidecar) {
  auto written = write_if_recording_there(sidecar);
  if (!written) return;
  const std::string shown = lossy_utf8(sidecar.recording_path);
  if (*written) {
    append_backend_log(log_line("INFO", "Upload entry written at exit: " + shown));
    return;
  }
  append_backend_log(log_line(
      "ERROR",
      "The upload entry could not be written before exit; file the recording by hand: " + shown +
          " (session id: " + id_or_none(sidecar.context, &RecordingContext::session_id) +
          ", client folder id: " + id_or_none(sidecar.context, &RecordingContext::patient_folder_id) +
          "): " + written->error()));
}

}  // namespace

void write_or_keep_sidecar(const AppState& state, AppHandle& app, PendingSidecar sidecar) {
  auto written = write_recording_sidecar(sidecar);
  if (written) {
    drop_pending_sidecar(state, sidecar.recording_path);
    return;
  }
  // The finisher tried first: the finalize that follows it with the same failure adds nothing.
  if (pending_sidecar_error(state, sidecar.recording_path) != written.error())
    report_unlisted_recording(app, sidecar.recording_path, written.error());
  sidecar.last_error = written.error();
  keep_sidecar_pending(state, std::move(sidecar));
}

void write_pending_sidecars(const AppState& state) {
  // The lock is held while the files are written: an upload asks under it whether its
  // recording still waits, so it never finds a sidecar half settled.
  auto pending = state.pending_sidecars.lock();
  if (!pending) return;
  auto& sidecars = **pending;
  for (auto it = sidecars.begin(); it != sidecars.end();) it = settled_now(*it) ? sidecars.erase(it) : it + 1;
}

void write_pending_sidecars_at_exit(const AppState& state) {
  auto pending = state.pending_sidecars.lock();
  if (!pending) return;
  for (const auto& sidecar : **pending) write_before_exit(sidecar);
  (*pending)->clear();
}

std::optional<std::string> pending_sidecar_error(const AppState& state,
                                                 const std::filesystem::path& recording) {
  auto pending = state.pending_sidecars.lock();
  if (!pending) return std::nullopt;
  for (const auto& sidecar : **pending)
    if (same_recording(sidecar.recording_path, recording)) return sidecar.last_error;
  return std::nullopt;
}

}  // namespace galvorue
