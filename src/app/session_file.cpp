#include "app/session_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/app_state.h"
#include "util/console.h"
#include "util/json.h"
#include "util/os_error.h"
#include "util/text.h"

namespace galvorue {

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Err(last_os_error());
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return Err("read failed");
  return ss.str();
}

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
  j["email"] = session.email ? Json(*session.email) : Json(nullptr);
  return to_pretty(j);
}

std::optional<SessionData> load_session(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  auto session = parse_session(*bytes);
  if (!session || is_blank(session->token)) return std::nullopt;
  return *session;
}

Status write_session_file(const std::filesystem::path& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Err(last_os_error());
  // The token is a secret: an older file may have been created with a wider mode.
  ::fchmod(fd, 0600);
  bool written = write_all(fd, text);
  int saved = errno;
  int rc = ::close(fd);
  if (!written) errno = saved;
  if (!written || rc != 0) return Err(last_os_error());
  return Ok();
}

void refresh_api_token_from_session(const AppState& state) {
  {
    auto g = state.api_token.lock();
    if (!g || (*g)->has_value()) return;
  }
  auto session = load_session(state.session_path);
  if (!session) return;
  std::string token = trimmed(session->token);
  auto g = state.api_token.lock();
  if (!g) return;
  if (!(*g)->has_value()) **g = std::move(token);
}

}  // namespace galvorue
