/*
 * Handles the session the web page hands over. set_session trims the token and email, stores them
 * in session.json, then updates the in-memory token and the recordings scope. clear_session
 * removes the file and resets the token, recording state and scope to signed out. Both end by
 * creating the new scope's recordings folder, so that folder exists after every scope change.
 * get_session reports only whether a session exists and its email.
 */
#include "app/sign_in.h"

#include "app/scope.h"
#include "app/session_file.h"
#include "util/os_error.h"
#include "util/text.h"
#include "util/whole_file.h"

namespace galvorue {

Result<SetSessionPayload> read_set_session_payload(const Json& value) {
  RecordReader r(value, "struct SetSessionPayload");
  auto token = r.req_string("token");
  if (!token) return std::unexpected(token.error());
  auto email = r.opt_string("email");
  if (!email) return std::unexpected(email.error());
  return SetSessionPayload{*token, *email};
}

Result<Json> get_session(const AppState& state) {
  auto bytes = read_whole_file(state.session_path);
  // A missing or unreadable file means signed out (null), not an error; only bad content below is
  // an error.
  if (!bytes) return Json(nullptr);
  if (!is_valid_utf8(*bytes)) return Err("Invalid session file", "stream did not contain valid UTF-8");
  auto session = parse_session(*bytes);
  if (!session) return Err("Invalid session file", session.error());
  if (is_blank(session->token)) return Json(nullptr);
  Json info = Json::object();
  info["email"] = json_or_null(session->email);
  return info;
}

Status set_session(const AppState& state, const SetSessionPayload& payload) {
  std::string token = trimmed(payload.token);
  if (token.empty()) return Err("Token cannot be empty");
  std::optional<std::string> email;
  // A blank email becomes absent, and scope_for_email then gives the Unscoped folder rather than
  // an account folder.
  if (payload.email && !is_blank(*payload.email)) email = trimmed(*payload.email);

  std::error_code ec;
  std::filesystem::create_directories(state.session_path.parent_path(), ec);
  if (ec) return Err("Failed to create session dir", os_error_text(ec));
  std::string text = serialize_session(SessionData{token, email});
  if (auto written = write_session_file(state.session_path, text); !written)
    return Err("Failed to write session file", written.error());

  // Memory is changed only after the file is written, so a failed write leaves the previous token
  // and scope in place.
  state.api_token.set_if_ok(token);
  state.recordings_scope.set_if_ok(scope_for_email(email));
  return ensure_recordings_dir(state);
}

Status clear_session(const AppState& state) {
  std::error_code ec;
  // Removal errors, including a file that is already gone, are ignored; the in-memory state is
  // cleared either way.
  std::filesystem::remove(state.session_path, ec);
  state.api_token.set_if_ok(std::nullopt);
  state.recording_context.set_if_ok(std::nullopt);
  // A recording still running keeps its path, so its stop still saves it and the
  // page still queues it in the folder where it was recorded.
  bool recording = state.is_recording.read_or(false);
  if (!recording) state.current_recording_path.set_if_ok(std::nullopt);
  state.last_recording_path.set_if_ok(std::nullopt);
  state.recordings_scope.set_if_ok(RecordingsScope::signed_out());
  return ensure_recordings_dir(state);
}

}  // namespace galvorue
