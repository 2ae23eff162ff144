// Local date and time without a zone: strict parsing of the two stored forms, the
// instant a local time names (none in a spring gap, two in an autumn overlap), and the
// English display form shown in the recordings list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace galvorue {

struct LocalDateTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const LocalDateTime&) const = default;
};

// "%Y-%m-%d_%H-%M-%S" (recording file names), the whole text, leading zeros required.
std::optional<LocalDateTime> parse_file_name_time(std::string_view text);
// "%Y-%m-%d %H:%M:%S" (sidecar times), the whole text, leading zeros required.
std::optional<LocalDateTime> parse_stored_time(std::string_view text);

// The local time of an instant (seconds since the epoch) in the process's time zone;
// none when it falls outside the years 0..9999.
std::optional<LocalDateTime> local_time_of(int64_t epoch_seconds);

// Seconds since the epoch when the local time names exactly one instant; none in a gap
// or an overlap of the clock changes.
std::optional<int64_t> unique_instant(const LocalDateTime& local);

// "%a, %b %d, %Y at %I:%M %p" with English names whatever the process locale:
// "Fri, Mar 01, 2024 at 09:30 AM".
std::string display_time(const LocalDateTime& local);

}  // namespace galvorue
