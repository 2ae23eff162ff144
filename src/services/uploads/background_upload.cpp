/*
 * Uploads the last recording on a named task instead of the command's thread. The command resolves
 * and claims the recording, copies what the attempts need into a BackgroundUpload, and answers
 * null. The task builds one client and tries up to kAutomaticAttempts posts with growing pauses.
 * It finishes the recording on success and records the failure once attempts run out. Every
 * outcome passes through report, whose shared flag lets only the first upload-finished through,
 * including the one sent when the task body ends unexpectedly.
 */
#include "services/uploads/background_upload.h"

#include <algorithm>

#include "app/app_state.h"
#include "app/scope.h"
#include "app/session_file.h"
#include "foundation/backend_log.h"
#include "services/backend_api/upload_client.h"
#include "services/library/upload_sidecar.h"
#include "services/uploads/single_upload.h"
#include "util/panic.h"
#include "util/text.h"

namespace galvorue {
namespace {

// The failure is written to the sidecar before the page hears of it.
void record_failure_and_report(const BackgroundUpload& job, const std::string& error) {
  record_upload_failure(job.recording, error);
  job.report(upload_finished_payload(false, error, std::nullopt));
}

}  // namespace

void BackgroundUpload::report(const Json& payload) const {
  // exchange returns the previous value, so only the first caller emits. Because the flag sits
  // behind a shared_ptr, every copy of the job shares it.
  if (!reported->exchange(true)) app->emit("upload-finished", payload);
}

// Attempt 2 waits 3 s, attempt 3 waits 6 s and attempt 4 waits 9 s. The 30 s cap is reached only
// from attempt 11 on, and attempt 1 gives 0.
int backoff_seconds(int attempt) { return std::min((attempt - 1) * 3, 30); }

Result<Json> upload_last_recording_background(CommandContext& ctx, const UploadDeps& deps) {
  const AppState& state = *ctx.state;
  // The token is refreshed before gather_upload_inputs copies it into the job.
  refresh_api_token_from_session(state);
  auto folder = current_recordings_dir(state);
  auto last = state.last_recording_path.read("Failed to acquire lock");
  if (!last) return std::unexpected(last.error());
  if (!*last) return Err(kNoLastRecordingText);
  auto claimed = claim_and_resolve(state, resolve_recording_path(**last, folder));
  if (!claimed) return std::unexpected(claimed.error());
  const ResolvedRecording& recording = claimed->recording;
  append_backend_log(log_line(
      "UPLOAD", "Command upload_last_recording_background path=" + lossy_utf8(recording.path.string()) +
                    " file_size_bytes=" + std::to_string(recording.size)));
  UploadInputs inputs = gather_upload_inputs(state, recording);
  // A held recording emits its event directly and still answers null. The claimed ticket is
  // released when `claimed` goes out of scope.
  if (auto held = hold_until_signed_in(recording, inputs)) {
    ctx.app->emit("upload-finished", upload_finished_payload(false, held, std::nullopt));
    return Json(nullptr);
  }
  // Moving the ticket into a shared_ptr lets the task's copies share it, so the claim lasts until
  // the last copy is gone.
  BackgroundUpload job{ctx.app,           recording,
                       state.backend_url, state.upload_path,
                       std::move(inputs), std::shared_ptr<UploadTicket>(std::move(claimed->ticket))};
  ctx.app->tasks().spawn_named("upload", [job = std::move(job), deps] {
    // A task that ends unexpectedly still owes the page its one event.
    if (!run_guarded([&] { background_upload_task(job, deps); }))
      job.report(upload_finished_payload(false, "Upload task ended unexpectedly", std::nullopt));
  });
  return Json(nullptr);
}

void background_upload_task(const BackgroundUpload& job, const UploadDeps& deps) {
  auto client = build_upload_client(job.backend_url, job.upload_path, deps.client_options);
  if (!client) {
    record_failure_and_report(job, client.error());
    return;
  }
  const std::string shown = lossy_utf8(job.recording.path.string());
  const std::string max = std::to_string(kAutomaticAttempts);
  std::string last_error;
  for (int n = 1; n <= kAutomaticAttempts; ++n) {
    if (n >= 2) {
      int secs = backoff_seconds(n);
      append_backend_log(log_line("UPLOAD", "auto-retry backoff " + std::to_string(secs) + "s (attempt " +
                                                std::to_string(n) + "/" + max + ") path=" + shown));
      // The pause goes through deps.delay, not a direct sleep.
      deps.delay->wait(std::chrono::seconds(secs));
    }
    auto reply = post_recording_upload(*client, job.recording, job.inputs);
    if (reply) {
      auto summary = finish_uploaded_recording(job.recording, *deps.clock);
      job.report(upload_finished_payload(true, std::nullopt, summary));
      return;
    }
    // Only the last attempt's error is kept for the final message.
    last_error = reply.error();
    append_backend_log(log_line(
        "UPLOAD][ERROR", "attempt " + std::to_string(n) + "/" + max + " path=" + shown + ": " + last_error));
  }
  record_failure_and_report(job,
                            "Upload failed after " + max + " automatic attempts. Last error: " + last_error);
}

}  // namespace galvorue
