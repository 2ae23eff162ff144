// Single uploads of one recording (upload_recording, retry_upload, upload_last_recording)
// and the pieces the background upload shares with them.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "foundation/dispatcher.h"
#include "services/backend_api/upload_request.h"
#include "services/library/resolved_recording.h"
#include "services/recordings_index/recording_index_entry.h"
#include "services/uploads/upload_deps.h"
#include "services/uploads/upload_registry.h"
#include "util/clock.h"
#include "util/json.h"
#include "util/result.h"

namespace galvorue {

inline constexpr const char* kNoLastRecordingText = "No last recording available to upload";
inline constexpr const char* kStillRecordingText =
    "Cannot upload the recording that is still being recorded. Finish the recording first.";

inline constexpr const char* kStillRecordingDeleteText =
    "Cannot delete the recording that is still being recorded. Finish the recording first.";

// A recording whose sidecar is still to be written is not uploaded: "<this>: <why not>".
inline constexpr const char* kSidecarPendingText = "Upload entry not written yet";

// The last error of a recording kept back because nobody is signed in. Such a recording
// lies in the signed-out folder, which no account's queue reads: a later sign-in neither
// lists nor sends it, so the text promises nothing.
inline constexpr const char* kSignInNeededText =
    "Recorded while signed out: kept on this computer in the signed-out recordings folder, and not uploaded";

// True while the recorder or its finisher still writes this file.
bool is_being_recorded(const AppState& state, const std::filesystem::path& recording);

// The path itself when it names a regular file; else folder/<its file name> when that is
// one; else the path unchanged.
std::filesystem::path resolve_recording_path(const std::filesystem::path& path,
                                             const std::filesystem::path& folder);

// The text the uploads list shows for a confirmed recording that is still on disk.
inline constexpr const char* kUploadedNotRemovedText = "Uploaded, but the local file could not be removed: ";

// After a confirmed upload: the history summary (none when the sidecar could not be
// read), then the sidecar and the recording are removed. A recording that cannot be
// removed is an ERROR line, and its sidecar is written back as uploaded with
// kUploadedNotRemovedText, so the uploads list keeps showing it.
std::optional<RecordingIndexEntry> finish_uploaded_recording(const ResolvedRecording& recording,
                                                             const Clock& clock);

// Records a failed upload in the recording's sidecar; a failure to do so is an ERROR line.
void record_upload_failure(const ResolvedRecording& recording, const std::string& error);

// {"success", "error"?, "uploaded_summary"?}; absent keys are left out.
Json upload_finished_payload(bool success, const std::optional<std::string>& error,
                             const std::optional<RecordingIndexEntry>& summary);

// Without a token nothing is sent: the recording stays pending, its last error saying
// that it was recorded while signed out (not counted as an attempt), and the answer is
// that text.
// Nothing when the inputs carry a token.
std::optional<std::string> hold_until_signed_in(const ResolvedRecording& recording,
                                                const UploadInputs& inputs);

// Refuses the recording being written, one whose sidecar is still to be written and a
// recording already being uploaded; the ticket holds the recording's place until it is
// dropped.
Result<std::unique_ptr<UploadTicket>> claim_recording_for_upload(const AppState& state,
                                                                 const std::filesystem::path& recording);

// Resolves a recording for upload after the refusals of claim_recording_for_upload; the
// ticket comes first so that the recording being written is never opened.
struct ClaimedRecording {
  ResolvedRecording recording;
  std::unique_ptr<UploadTicket> ticket;
};
Result<ClaimedRecording> claim_and_resolve(const AppState& state, const std::filesystem::path& path);

// The upload's inputs: the sidecar's metadata (none when unreadable), then the token
// (none when unset or poisoned), the model ("SOAP" when poisoned) and the key id.
UploadInputs gather_upload_inputs(const AppState& state, const ResolvedRecording& recording);

// `upload_recording` and `retry_upload`.
Result<Json> upload_recording_core(CommandContext& ctx, const std::string& path, const UploadDeps& deps);
Result<Json> upload_last_recording(CommandContext& ctx, const UploadDeps& deps);

}  // namespace galvorue
