// upload_last_recording_background: the last recording is handed to a task that makes up
// to four attempts (pauses of 3, 6 and 9 s) and ends with exactly one upload-finished.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/app_handle.h"
#include "foundation/dispatcher.h"
#include "services/backend_api/upload_request.h"
#include "services/library/resolved_recording.h"
#include "services/uploads/upload_deps.h"
#include "services/uploads/upload_registry.h"
#include "util/json.h"
#include "util/result.h"

namespace galvorue {

inline constexpr int kAutomaticAttempts = 4;

// Everything the task needs, copied once when the command runs: later changes of
// sign-in, model or sidecar do not reach its attempts.
struct BackgroundUpload {
  std::shared_ptr<AppHandle> app;
  ResolvedRecording recording;
  std::string backend_url;
  std::string upload_path;
  UploadInputs inputs;
  std::shared_ptr<UploadTicket> ticket;  // held until the task ends
  std::shared_ptr<std::atomic<bool>> reported = std::make_shared<std::atomic<bool>>(false);

  // Emits upload-finished, once per task.
  void report(const Json& payload) const;
};

// The pause before attempt n (n >= 2): (n - 1) x 3 seconds, at most 30.
int backoff_seconds(int attempt);

// Starts the task and answers null at once.
Result<Json> upload_last_recording_background(CommandContext& ctx, const UploadDeps& deps);

// The task body; runs to its end on the calling thread.
void background_upload_task(const BackgroundUpload& job, const UploadDeps& deps);

}  // namespace galvorue
