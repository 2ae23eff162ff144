// session.json: the stored sign-in session.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "util/result.h"

namespace galvorue {

struct AppState;

struct SessionData {
  std::string token;
  std::optional<std::string> email;
};

// Strict reading: one object, `token` a required string, `email` a string, null or absent.
Result<SessionData> parse_session(std::string_view text);

// "{\n  \"token\": ...,\n  \"email\": ...\n}" with no trailing line break.
std::string serialize_session(const SessionData& session);

// The stored session, or none when the file is missing, unreadable, invalid or its token is blank.
std::optional<SessionData> load_session(const std::filesystem::path& path);

// Writes session.json in place with mode 0600 (also when it already exists).
Status write_session_file(const std::filesystem::path& path, const std::string& text);

// Reloads the API token from session.json when none is held; no lock is held while reading.
void refresh_api_token_from_session(const AppState& state);

}  // namespace galvorue
