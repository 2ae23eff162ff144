/*
 * Builds the recording status that the desktop application posts to the backend, and sends it.
 * push_desktop_recording_status reads the recording flag, the pause flag and the elapsed time from
 * the state, each under its own lock. Only while recording does it add the session id and a label
 * from the recording context. It then posts the JSON that desktop_status_body builds. A failure
 * status from the backend goes through ErrorRepeats, a function-local static that every call
 * shares, and the caller still gets null.
 */
#include "services/backend_api/session/desktop_status.h"

#include <algorithm>

#include "app/session_file.h"
#include "foundation/failure_report.h"
#include "util/console.h"
#include "util/error_repeats.h"
#include "util/text.h"

namespace galvorue {
namespace {

// Only a snippet of a failure body is shown; a longer one is not read on.
constexpr size_t kStatusFailureBodyBytes = 64 * 1024;

// The longest context label sent, in characters, applied by truncate_chars in desktop_status_body.
constexpr size_t kLabelChars = 200;

// None when the context lock cannot be taken or no context is set; the id comes back as stored,
// blank or not, and the caller filters it with non_blank.
std::optional<std::string> context_session_id(const AppState& state) {
  auto guard = state.recording_context.lock();
  if (!guard || !**guard) return std::nullopt;
  return (**guard)->session_id;
}

std::optional<std::string> context_label(const AppState& state) {
  auto guard = state.recording_context.lock();
  if (!guard || !**guard) return std::nullopt;
  return recording_context_label(***guard);
}

// A negative elapsed time is reported as 0, and a clock lock that fails becomes a "Lock error"
// failure.
Result<int64_t> elapsed_ms(const AppState& state, const Clock& clock) {
  auto guard = state.clock.lock();
  if (!guard) return Err("Lock error", guard.error().text());
  return std::max<int64_t>(0, clock_elapsed_ms(**guard, clock.now_ms()));
}

// The status as the state holds it, each value under its own lock in turn.
Result<DesktopStatus> read_status(const AppState& state, const Clock& clock) {
  // The first read that fails ends the call with its error, and no field is filled until all three
  // values are in hand.
  DesktopStatus status;
  auto recording = state.is_recording.read("Lock error");
  if (!recording) return std::unexpected(recording.error());
  auto paused = state.is_paused.read("Lock error");
  if (!paused) return std::unexpected(paused.error());
  auto elapsed = elapsed_ms(state, clock);
  if (!elapsed) return std::unexpected(elapsed.error());
  status.is_recording = *recording;
  status.is_paused = *paused;
  status.elapsed_ms = *elapsed;
  return status;
}

}  // namespace

std::optional<std::string> non_blank(const std::optional<std::string>& text) {
  if (!text || is_blank(*text)) return std::nullopt;
  return text;
}

// The folder name wins over the note type, and a blank folder name falls through to it; a note
// type of "follow_up" gives "follow up".
std::optional<std::string> recording_context_label(const RecordingContext& context) {
  if (auto folder = non_blank(context.patient_folder_name)) return trimmed(*folder);
  if (auto note_type = non_blank(context.note_type)) {
    std::string label = trimmed(*note_type);
    std::replace(label.begin(), label.end(), '_', ' ');
    return label;
  }
  return std::nullopt;
}

Json desktop_status_body(const DesktopStatus& status) {
  Json body = Json::object();
  if (status.context_label) body["context_label"] = truncate_chars(*status.context_label, kLabelChars);
  body["elapsed_ms"] = status.elapsed_ms;
  body["is_paused"] = status.is_paused;
  body["is_recording"] = status.is_recording;
  if (status.session_id) body["session_id"] = *status.session_id;
  return body;
}

Result<Json> push_desktop_recording_status(const AppState& state, const BackendIo& io, const Clock& clock) {
  refresh_api_token_from_session(state);
  auto status = read_status(state, clock);
  if (!status) return std::unexpected(status.error());
  auto token = copy_usable_token(state);
  if (!token) return std::unexpected(token.error());
  // With no usable token nothing is sent, and the call still counts as done.
  if (!*token) return Json(nullptr);
  // When not recording, session_id and context_label stay absent and are left out of the body.
  if (status->is_recording) {
    status->session_id = non_blank(context_session_id(state));
    status->context_label = context_label(state);
  }

  ApiCall call{"POST",
               "/api/recording/desktop-status",
               desktop_status_body(*status),
               io.limits.status_push,
               http::BodyPolicy::kOnlyOnFailure,
               kStatusFailureBodyBytes};
  auto reply = send_api_call(state, io, **token, call);
  if (!reply) return std::unexpected(reply.error());
  // The push repeats every 1.5 s while recording: a backend that keeps refusing it is one
  // ERROR line in the log until its answer changes or a push gets through, and a console
  // line each time.
  static ErrorRepeats logged;
  if (reply->is_success()) {
    // Clearing after a success means the next failure is logged as an ERROR again, even if its
    // line matches an earlier one.
    logged.clear();
    return Json(nullptr);
  }
  // A reply body that could not be read counts as empty, so the logged line ends right after its
  // fixed prefix.
  std::string text = reply->body_error ? std::string() : reply->text();
  const std::string line = "push_desktop_recording_status HTTP error: " + leading_trimmed_snippet(text);
  if (logged.is_new(line))
    report_failure(line);
  else
    console().err("[GalvoRue] " + line);
  return Json(nullptr);
}

}  // namespace galvorue
