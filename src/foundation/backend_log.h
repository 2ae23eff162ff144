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

// Appends the ready-made line (time stamp and tags included) and a line feed in one
// write, so concurrent lines never mix. Every failure is swallowed.
void append_backend_log(std::string_view line);

// "[<local time>][<tag>] <text>", the usual shape of a log line.
std::string log_line(std::string_view tag, std::string_view text);

}  // namespace galvorue
