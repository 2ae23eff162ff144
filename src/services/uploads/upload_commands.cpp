/*
 * Runs single uploads of one recording and the helpers the background upload shares with them.
 * upload_recording_core confines the given path to the current recordings folder, while
 * upload_last_recording re-points the remembered last path into it. Each then takes an
 * UploadTicket through claim_recording_for_upload, so a file still being written or already being
 * sent is refused, and holds that ticket until upload_resolved returns. upload_resolved builds a
 * client and posts the gathered inputs. On failure it logs the error and stores it in the sidecar;
 * on success it removes the sidecar and recording and emits upload-finished with the summary.
 */
#include "services/uploads/upload_commands.h"

#include "app/app_state.h"
#include "app/scope.h"
#include "app/session_file.h"
#include "foundation/backend_log.h"
#include "services/backend_api/upload_client.h"
#include "services/recorder/recordings_in_flight.h"
#include "services/recordings_index/uploaded_summary.h"
#include "services/uploads/folder_entries.h"
#include "services/uploads/recording_path_guard.h"
#include "services/uploads/upload_sidecar.h"
#include "util/text.h"

namespace galvorue {
namespace {

// equivalent answers only for files that exist; otherwise the weakly canonical forms are compared,
// which also works for a path not yet on disk.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  auto ca = std::filesystem::weakly_canonical(a, ec);
  auto cb = std::filesystem::weakly_canonical(b, ec);
  return !ec && ca == cb;
}

// One attempt from a resolved path, as both single-upload commands end.
Result<Json> upload_resolved(CommandContext& ctx, const std::filesystem::path& recording,
                             const UploadDeps& deps) {
  auto client = build_upload_client(ctx.state->backend_url, ctx.state->upload_path, deps.client_options);
  if (!client) return std::unexpected(client.error());
  auto reply = post_recording_upload(*client, gather_upload_inputs(*ctx.state, recording));
  // On failure the recording stays, and its sidecar takes the error; if writing that fails it is
  // only logged, and the command still answers with the upload's own error.
  if (!reply) {
    append_backend_log(log_line("UPLOAD][ERROR", reply.error()));
    if (auto recorded = set_upload_status(recording, false, reply.error()); !recorded)
      append_backend_log(
          log_line("UPLOAD][ERROR", "Failed to record the failed upload: " + recorded.error()));
    return reply;
  }
  // Reached only after the backend confirmed, so the recording is removed only for a success.
  auto summary = finish_uploaded_recording(recording, *deps.clock);
  // No upload-finished event is sent on failure here; the caller gets the error as the command's
  // result.
  ctx.app->emit("upload-finished", upload_finished_payload(true, std::nullopt, summary));
  return reply;
}

}  // namespace

bool is_being_recorded(const AppState& state, const std::filesystem::path& recording) {
  // Between the stop and recording-saved the finisher is still closing the file.
  if (recordings_in_flight().is_writing(recording)) return true;
  // Outside the finisher's window only the recorder's current path counts, and only while the
  // recording flag reads true; an unreadable flag reads as not recording.
  if (!state.is_recording.read_or(false)) return false;
  auto current = state.current_recording_path.read_or(std::nullopt);
  return current && same_file(*current, recording);
}

std::filesystem::path resolve_recording_path(const std::filesystem::path& path,
                                             const std::filesystem::path& folder) {
  // E.g. /old/a.wav missing with /rec/a.wav present gives /rec/a.wav; an empty name, "." or ".."
  // never joins the folder.
  if (is_regular_file_at(path)) return path;
  auto name = path.filename();
  if (!name.empty() && name != "." && name != ".." && is_regular_file_at(folder / name)) return folder / name;
  return path;
}

std::optional<RecordingIndexEntry> finish_uploaded_recording(const std::filesystem::path& path,
                                                             const Clock& clock) {
  int64_t now_ms = clock.now_ms();
  std::optional<RecordingIndexEntry> summary;
  // The sidecar is read before the delete, which with true removes it and the recording; a failed
  // removal is only logged and the summary is still returned.
  if (auto sidecar = read_upload_sidecar(path)) summary = uploaded_summary(*sidecar, now_ms);
  if (auto removed = delete_upload_sidecar(path, true); !removed)
    append_backend_log(log_line("UPLOAD", "local file delete after success failed: " + removed.error()));
  return summary;
}

Json upload_finished_payload(bool success, const std::optional<std::string>& error,
                             const std::optional<RecordingIndexEntry>& summary) {
  // success is always present, the other keys only when given: (true, none, none) gives
  // {"success": true}.
  Json payload = Json::object();
  payload["success"] = success;
  if (error) payload["error"] = *error;
  if (summary) payload["uploaded_summary"] = to_json(*summary);
  return payload;
}

Result<std::unique_ptr<UploadTicket>> claim_recording_for_upload(const AppState& state,
                                                                 const std::filesystem::path& recording) {
  // The recorder check comes first, so a file being written is refused as still recording whatever
  // the registry holds.
  if (is_being_recorded(state, recording)) return Err(kStillRecordingText);
  auto ticket = try_begin_upload(recording);
  if (!ticket) return Err(kUploadInProgressText);
  return ticket;
}

UploadInputs gather_upload_inputs(const AppState& state, const std::filesystem::path& recording) {
  UploadInputs inputs;
  inputs.path = recording;
  // A missing or unreadable sidecar leaves session, folder, note type and duration at their
  // defaults, and the upload is still attempted.
  if (auto sidecar = read_upload_sidecar(recording)) {
    inputs.session_id = sidecar->session_id;
    inputs.patient_folder_id = sidecar->patient_folder_id;
    inputs.note_type = sidecar->note_type;
    inputs.duration_minutes = sidecar->duration_minutes;
  }
  inputs.token = state.api_token.read_or(std::nullopt);
  inputs.model = state.backend_model.read_or("SOAP");
  inputs.key_id = state.key_id;
  return inputs;
}

Result<Json> upload_recording_core(CommandContext& ctx, const std::string& path, const UploadDeps& deps) {
  const AppState& state = *ctx.state;
  // Confined before the claim, so a name outside the recordings folder fails with "Invalid file
  // name" and never takes a ticket.
  auto recording = confine_to_recordings_dir(path, current_recordings_dir(state), "Invalid file name");
  if (!recording) return std::unexpected(recording.error());
  auto ticket = claim_recording_for_upload(state, *recording);
  if (!ticket) return std::unexpected(ticket.error());
  refresh_api_token_from_session(state);
  append_backend_log(log_line("UPLOAD", "Command upload_recording path=" + path));
  // The ticket lives until this return, covering both the post and the removal.
  return upload_resolved(ctx, *recording, deps);
}

Result<Json> upload_last_recording(CommandContext& ctx, const UploadDeps& deps) {
  const AppState& state = *ctx.state;
  refresh_api_token_from_session(state);
  auto last = state.last_recording_path.read("Failed to acquire lock");
  if (!last) return std::unexpected(last.error());
  // A lock failure answers with the lock's text; an unset last path answers with
  // kNoLastRecordingText.
  if (!*last) return Err(kNoLastRecordingText);
  // Unlike upload_recording_core, the remembered path is not confined; it is only re-pointed into
  // the current folder when it no longer names a file.
  auto recording = resolve_recording_path(**last, current_recordings_dir(state));
  auto ticket = claim_recording_for_upload(state, recording);
  if (!ticket) return std::unexpected(ticket.error());
  append_backend_log(
      log_line("UPLOAD", "Command upload_last_recording path=" + lossy_utf8(recording.string())));
  return upload_resolved(ctx, recording, deps);
}

}  // namespace galvorue
