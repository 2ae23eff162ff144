/*
 * Holds the shared steps for uploading one recording. These check that the recording is not still
 * being written, claim it so no second upload runs, resolve its path and sidecar, gather the
 * fields to send, and handle the outcome. The two commands here confine or resolve a path, claim
 * it, refresh the token, and make one attempt through upload_resolved. The background upload
 * reuses the same pieces with retries. After a confirmed upload the sidecar and then the file are
 * removed; a failure is written to the sidecar; without a token the recording is marked pending
 * for sign-in instead of sent.
 */
#include "services/uploads/single_upload.h"

#include <unistd.h>

#include <cerrno>

#include "app/app_state.h"
#include "app/scope.h"
#include "app/session_file.h"
#include "foundation/backend_log.h"
#include "services/backend_api/upload_client.h"
#include "services/library/plain_files.h"
#include "services/library/recording_identity.h"
#include "services/library/recording_path_guard.h"
#include "services/library/upload_sidecar.h"
#include "services/recorder/recording_sidecar.h"
#include "services/recorder/recordings_in_flight.h"
#include "services/recordings_index/uploaded_summary.h"
#include "util/os_error.h"
#include "util/text.h"

namespace galvorue {
namespace {

// One attempt, as both single-upload commands end.
Result<Json> upload_resolved(CommandContext& ctx, const ResolvedRecording& recording,
                             const UploadDeps& deps) {
  const UploadInputs inputs = gather_upload_inputs(*ctx.state, recording);
  // Here a held recording becomes the command's error, and no event is emitted for it.
  if (auto held = hold_until_signed_in(recording, inputs)) return Err(*held);
  auto client = build_upload_client(ctx.state->backend_url, ctx.state->upload_path, deps.client_options);
  if (!client) return std::unexpected(client.error());
  auto reply = post_recording_upload(*client, recording, inputs);
  if (!reply) {
    append_backend_log(log_line("UPLOAD][ERROR", reply.error()));
    record_upload_failure(recording, reply.error());
    // A failure emits no upload-finished event; only success does, below.
    return reply;
  }
  auto summary = finish_uploaded_recording(recording, *deps.clock);
  ctx.app->emit("upload-finished", upload_finished_payload(true, std::nullopt, summary));
  return reply;
}

// The system's description when the file is there and cannot be removed; none once it
// is removed or was already gone.
std::optional<std::string> removal_error(const std::filesystem::path& path) {
  // errno is read only when unlink fails. ENOENT counts as already removed.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return std::nullopt;
  return last_os_error();
}

void log_removal_failure(const std::filesystem::path& path, const std::string& error) {
  append_backend_log(log_line("UPLOAD][ERROR", "local file delete after success failed: Failed removing " +
                                                   lossy_utf8(path.string()) + ": " + error));
}

// Keeps a confirmed recording that is still on disk in the uploads list.
void keep_listed_as_uploaded(const ResolvedRecording& recording, const std::string& error) {
  // Starts as a successful empty result and is replaced by the stored entry when one was read.
  Result<std::optional<UploadQueueEntry>> stored = std::optional<UploadQueueEntry>();
  if (const auto* entry = recording.stored_entry()) stored = std::optional<UploadQueueEntry>(*entry);
  // The status stays kUploaded, with the removal error appended to its text.
  auto kept = record_attempt_at(recording.sidecar_path, recording.path.string(), stored,
                                UploadStatus::kUploaded, kUploadedNotRemovedText + error);
  if (!kept)
    append_backend_log(
        log_line("UPLOAD][ERROR", "uploaded recording left off the uploads list: " + kept.error()));
}

Status mark_waiting_for_sign_in(const ResolvedRecording& recording) {
  // If the sidecar could not be read, its error is returned and nothing is written over it.
  if (!recording.sidecar) return std::unexpected(recording.sidecar.error());
  // An existing entry is reused; otherwise a fresh one is created with no session or folder.
  auto entry = *recording.sidecar
                   ? Result<UploadQueueEntry>(**recording.sidecar)
                   : ensure_upload_sidecar(recording.path.string(), std::nullopt, std::nullopt);
  if (!entry) return std::unexpected(entry.error());
  entry->status = UploadStatus::kPending;
  entry->last_error = kSignInNeededText;
  return write_upload_sidecar_at(recording.sidecar_path, *entry);
}

}  // namespace

bool is_being_recorded(const AppState& state, const std::filesystem::path& recording) {
  // Between the stop and recording-saved the finisher is still closing the file.
  if (recordings_in_flight().is_writing(recording)) return true;
  // When no recording is running, the current path is never read.
  if (!state.is_recording.read_or(false)) return false;
  auto current = state.current_recording_path.read_or(std::nullopt);
  return current && same_recording(*current, recording);
}

std::filesystem::path resolve_recording_path(const std::filesystem::path& path,
                                             const std::filesystem::path& folder) {
  // The given path wins if it exists. Otherwise only its file name is tried in the folder:
  // /old/a.wav missing becomes folder/a.wav. Empty, "." and ".." names are skipped.
  if (is_regular_entry(path)) return path;
  auto name = path.filename();
  if (!name.empty() && name != "." && name != ".." && is_regular_entry(folder / name)) return folder / name;
  // Falls back to the given path unchanged, so resolution later reports it as not found.
  return path;
}

std::optional<RecordingIndexEntry> finish_uploaded_recording(const ResolvedRecording& recording,
                                                             const Clock& clock) {
  int64_t now_ms = clock.now_ms();
  std::optional<RecordingIndexEntry> summary;
  // The summary is built from the stored entry first, because that sidecar is removed next.
  if (const auto* sidecar = recording.stored_entry()) summary = uploaded_summary(*sidecar, now_ms);
  // The sidecar goes first: a recording is never removed while its sidecar stays.
  if (auto error = removal_error(recording.sidecar_path)) log_removal_failure(recording.sidecar_path, *error);
  // Only the recording's removal failure keeps it listed; a sidecar failure is only logged.
  if (auto error = removal_error(recording.path)) {
    log_removal_failure(recording.path, *error);
    keep_listed_as_uploaded(recording, *error);
  }
  return summary;
}

std::optional<std::string> hold_until_signed_in(const ResolvedRecording& recording,
                                                const UploadInputs& inputs) {
  // The recording is held only when bearer_token succeeds with no token. A token that is present,
  // or one that bearer_token rejects, lets the attempt go on.
  if (auto token = bearer_token(inputs.token); !token || *token) return std::nullopt;
  // Nothing is at the path (a sign-out changed the folder): there is nothing to hold, and a
  // sidecar written for it would queue a recording that does not exist. The attempt fails
  // on the missing file as any other would.
  if (!recording.found) return std::nullopt;
  append_backend_log(
      log_line("UPLOAD", "not sent, nobody signed in path=" + lossy_utf8(recording.path.string())));
  if (auto kept = mark_waiting_for_sign_in(recording); !kept)
    append_backend_log(
        log_line("UPLOAD][ERROR", "held recording not recorded in its sidecar: " + kept.error()));
  return kSignInNeededText;
}

void record_upload_failure(const ResolvedRecording& recording, const std::string& error) {
  // A name resolved in a folder that changed meanwhile (a sign-out) names nothing there: a
  // sidecar written for it would queue a recording that does not exist.
  if (!recording.found && recording.sidecar && !*recording.sidecar) {
    append_backend_log(log_line(
        "UPLOAD][ERROR",
        "failed upload not recorded in its sidecar: no recording at " + lossy_utf8(recording.path.string())));
    return;
  }
  // The sidecar result is passed on as read, error included.
  auto recorded = record_attempt_at(recording.sidecar_path, recording.path.string(), recording.sidecar,
                                    UploadStatus::kFailed, error);
  if (!recorded)
    append_backend_log(
        log_line("UPLOAD][ERROR", "failed upload not recorded in its sidecar: " + recorded.error()));
}

Json upload_finished_payload(bool success, const std::optional<std::string>& error,
                             const std::optional<RecordingIndexEntry>& summary) {
  // Keys that are not given are left out, not set to null.
  Json payload = Json::object();
  payload["success"] = success;
  if (error) payload["error"] = *error;
  if (summary) payload["uploaded_summary"] = to_json(*summary);
  return payload;
}

Result<std::unique_ptr<UploadTicket>> claim_recording_for_upload(const AppState& state,
                                                                 const std::filesystem::path& recording) {
  // Checks run in order, and a ticket is taken only after the recording is known not to be in
  // progress and its sidecar is not pending.
  if (is_being_recorded(state, recording)) return Err(kStillRecordingText);
  // Without its sidecar the recording would go without the context it was made under.
  if (auto waiting = pending_sidecar_error(state, recording)) return Err(kSidecarPendingText, *waiting);
  auto ticket = try_begin_upload(recording);
  // An empty ticket means another upload already holds this recording.
  if (!ticket) return Err(kUploadInProgressText);
  return ticket;
}

Result<ClaimedRecording> claim_and_resolve(const AppState& state, const std::filesystem::path& path) {
  // The claim comes before resolution; if resolution fails, the ticket is released as it drops.
  auto ticket = claim_recording_for_upload(state, path);
  if (!ticket) return std::unexpected(ticket.error());
  auto recording = resolve_recording(path);
  if (!recording) return std::unexpected(recording.error());
  return ClaimedRecording{std::move(*recording), std::move(*ticket)};
}

UploadInputs gather_upload_inputs(const AppState& state, const ResolvedRecording& recording) {
  UploadInputs inputs;
  // Sidecar fields are filled in only when a stored entry exists; otherwise they keep their
  // defaults.
  if (const auto* sidecar = recording.stored_entry()) {
    inputs.session_id = sidecar->session_id;
    inputs.patient_folder_id = sidecar->patient_folder_id;
    inputs.note_type = sidecar->note_type;
    inputs.duration_minutes = sidecar->duration_minutes;
  }
  inputs.token = state.api_token.read_or(std::nullopt);
  // The model falls back to "SOAP" when read_or yields its default.
  inputs.model = state.backend_model.read_or("SOAP");
  inputs.key_id = state.key_id;
  return inputs;
}

Result<Json> upload_recording_core(CommandContext& ctx, const std::string& path, const UploadDeps& deps) {
  const AppState& state = *ctx.state;
  // The path must lie inside the current recordings folder.
  auto confined = confine_to_recordings_dir(path, current_recordings_dir(state), "Invalid file name");
  if (!confined) return std::unexpected(confined.error());
  auto claimed = claim_and_resolve(state, *confined);
  if (!claimed) return std::unexpected(claimed.error());
  // Here the token is refreshed after the claim but still before upload_resolved gathers the
  // inputs.
  refresh_api_token_from_session(state);
  append_backend_log(log_line("UPLOAD", "Command upload_recording path=" + lossy_utf8(confined->string())));
  return upload_resolved(ctx, claimed->recording, deps);
}

Result<Json> upload_last_recording(CommandContext& ctx, const UploadDeps& deps) {
  const AppState& state = *ctx.state;
  refresh_api_token_from_session(state);
  auto last = state.last_recording_path.read("Failed to acquire lock");
  if (!last) return std::unexpected(last.error());
  if (!*last) return Err(kNoLastRecordingText);
  auto claimed = claim_and_resolve(state, resolve_recording_path(**last, current_recordings_dir(state)));
  if (!claimed) return std::unexpected(claimed.error());
  const ResolvedRecording& recording = claimed->recording;
  append_backend_log(
      log_line("UPLOAD", "Command upload_last_recording path=" + lossy_utf8(recording.path.string())));
  return upload_resolved(ctx, recording, deps);
}

}  // namespace galvorue
