// backend.log: the program's one log file, appended to line by line from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace galvorue {

// Set once at start-up, before any thread starts (the panic report needs it and has no state).
void set_backend_log_dir(const std::filesystem::path& app_data_dir);

// <app data>/Logs/backend.log; nothing is created.
std::filesystem::path backend_log_path();

// Appends the ready-made line (time stamp and tags included), its control characters
// escaped, and a line feed in one write, so concurrent lines never mix and no text inside
// can start a line of its own. Every failure is swallowed.
void append_backend_log(std::string_view line);

// Line feed, carriage return and tab as \n, \r, \t; other C0 controls and DEL as \xHH;
// C1 controls as \u00HH. Everything else, invalid UTF-8 included, is kept as it is.
std::string escape_log_text(std::string_view text);

// "[<local time>][<tag>] <text>", the usual shape of a log line.
std::string log_line(std::string_view tag, std::string_view text);

}  // namespace galvorue
