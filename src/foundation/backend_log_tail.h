// The last lines of backend.log, for the page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "util/result.h"

namespace galvorue {

inline constexpr const char* kNoLogYetText =
    "(No log file yet \u2014 uploads and backend actions append here.)";
inline constexpr const char* kLogEmptyText = "(Log file is empty.)";

// The last max_lines lines (default 120, 0 counts as 1, at most 500) joined with "\n".
// The file is streamed: memory holds only the lines kept.
Result<std::string> backend_log_tail(const std::filesystem::path& log_path,
                                     std::optional<uint32_t> max_lines);

}  // namespace galvorue
