/*
 * Reads and writes session.json, the stored sign-in session. parse_session checks the text
 * strictly, serialize_session writes it back as pretty JSON, and load_session turns any failure
 * into no session. refresh_api_token_from_session fills AppState's api_token from that file only
 * when no token is held: it checks under the lock, reads the file without the lock, and checks
 * again before storing.
 */
#include "app/session_file.h"

#include "app/app_state.h"
#include "util/json.h"
#include "util/text.h"
#include "util/whole_file.h"

namespace galvorue {

Result<SessionData> parse_session(std::string_view text) {
  auto json = parse_strict(text);
  if (!json) return std::unexpected(json.error());
  RecordReader r(*json, "struct SessionData");
  auto token = r.req_string("token");
  if (!token) return std::unexpected(token.error());
  auto email = r.opt_string("email");
  if (!email) return std::unexpected(email.error());
  return SessionData{*token, *email};
}

std::string serialize_session(const SessionData& session) {
  Json j;
  j["token"] = session.token;
  j["email"] = json_or_null(session.email);
  return to_pretty(j);
}

std::optional<SessionData> load_session(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  auto session = parse_session(*bytes);
  // A blank token counts as no session, so a file whose token is only whitespace does not sign
  // anyone in.
  if (!session || is_blank(session->token)) return std::nullopt;
  return *session;
}

Status write_session_file(const std::filesystem::path& path, const std::string& text) {
  // The token is a secret: an older file may have been created with a wider mode.
  return write_file_in_place(path, text, 0600);
}

void refresh_api_token_from_session(const AppState& state) {
  {
    auto g = state.api_token.lock();
    // A poisoned lock (empty g) or a token already held ends the refresh before any file read. The
    // guard's scope closes here so the lock is released while the file is read.
    if (!g || (*g)->has_value()) return;
  }
  auto session = load_session(state.session_path);
  if (!session) return;
  std::string token = trimmed(session->token);
  auto g = state.api_token.lock();
  if (!g) return;
  // Checked again because another thread may have set a token while the lock was released; that
  // token is then kept over the file's.
  if (!(*g)->has_value()) **g = std::move(token);
}

}  // namespace galvorue
