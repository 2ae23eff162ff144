/*
 * Converts between zone-less local date-times and epoch seconds with the C library's time
 * functions in the process's zone, parses two fixed 19-character layouts, and formats the display
 * text. Both parsers share one helper that takes the separators as parameters. unique_instant
 * tries each UTC offset found near the time and keeps only the instants that map back to the same
 * local time through local_time_of. display_time takes the weekday from a UTC conversion of the
 * bare date.
 */
#include "services/recordings_index/local_time.h"

#include <time.h>

#include <array>
#include <cstdio>
#include <set>

namespace galvorue {
namespace {

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Callers must pass a month in 1..12. February of 2000 has 29 days, and February of 2100 has 28.
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Reads exactly `width` ASCII digits at `pos`.
std::optional<int> digits(std::string_view text, size_t pos, size_t width) {
  // No sign, space or short field is accepted: every one of the width characters must be a digit.
  if (pos + width > text.size()) return std::nullopt;
  int value = 0;
  for (size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// "YYYY<d>MM<d>DD<t>hh<c>mm<c>ss" with the given separators.
std::optional<LocalDateTime> parse_with(std::string_view text, char date_sep, char middle, char time_sep) {
  // The length is checked first so that every fixed position read below is in range.
  if (text.size() != 19) return std::nullopt;
  const std::array<std::pair<size_t, char>, 5> seps = {
      {{4, date_sep}, {7, date_sep}, {10, middle}, {13, time_sep}, {16, time_sep}}};
  for (auto [pos, sep] : seps)
    if (text[pos] != sep) return std::nullopt;
  auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
  auto h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  // The day is checked against the real month length, so "2023-02-29" fails and "2024-02-29"
  // passes. A leap second such as ":60" is rejected.
  if (*mo < 1 || *mo > 12 || *d < 1 || *d > days_in_month(*y, *mo) || *h > 23 || *mi > 59 || *s > 59)
    return std::nullopt;
  return LocalDateTime{*y, *mo, *d, *h, *mi, *s};
}

tm to_tm(const LocalDateTime& local) {
  tm t{};
  t.tm_year = local.year - 1900;
  t.tm_mon = local.month - 1;
  t.tm_mday = local.day;
  t.tm_hour = local.hour;
  t.tm_min = local.minute;
  t.tm_sec = local.second;
  return t;
}

long utc_offset_at(time_t t) {
  tm local{};
  localtime_r(&t, &local);
  // The offset is in seconds east of UTC, for example 3600 for a zone one hour ahead.
  return local.tm_gmtoff;
}

int weekday_of(const LocalDateTime& local) {
  tm t = to_tm(local);
  // timegm reads the fields as UTC, so daylight-saving changes in the local zone cannot move the
  // date to a neighbouring weekday.
  time_t as_utc = timegm(&t);
  tm out{};
  gmtime_r(&as_utc, &out);
  return out.tm_wday;
}

}  // namespace

std::optional<LocalDateTime> parse_file_name_time(std::string_view text) {
  return parse_with(text, '-', '_', '-');
}

std::optional<LocalDateTime> parse_stored_time(std::string_view text) {
  return parse_with(text, '-', ' ', ':');
}

std::optional<LocalDateTime> local_time_of(int64_t epoch_seconds) {
  // Years 0..9999 lie well inside these bounds; the check keeps every sum below in range.
  constexpr int64_t kBound = int64_t{400'000} * 366 * 86400;
  // The bound spans about 400,000 years, so the conversion to time_t and the year arithmetic below
  // cannot overflow.
  if (epoch_seconds < -kBound || epoch_seconds > kBound) return std::nullopt;
  time_t t = static_cast<time_t>(epoch_seconds);
  tm local{};
  if (!localtime_r(&t, &local)) return std::nullopt;
  int64_t year = int64_t{local.tm_year} + 1900;
  if (year < 0 || year > 9999) return std::nullopt;
  return LocalDateTime{static_cast<int>(year), local.tm_mon + 1, local.tm_mday,
                       local.tm_hour,          local.tm_min,     local.tm_sec};
}

std::optional<int64_t> unique_instant(const LocalDateTime& local) {
  if (local.year < 0 || local.year > 9999) return std::nullopt;
  tm fields = to_tm(local);
  time_t as_utc = timegm(&fields);
  // Every offset in force within two days either side; each one that maps the local time
  // back onto itself gives a candidate instant.
  std::set<long> offsets;
  // Five samples a day apart find both offsets when a clock change lies near the time.
  for (int day = -2; day <= 2; ++day) offsets.insert(utc_offset_at(as_utc + day * 86400));
  std::set<int64_t> instants;
  for (long offset : offsets) {
    // A local 12:00:00 tried with offset +3600 gives the instant 11:00:00 UTC.
    time_t candidate = as_utc - offset;
    // In an autumn overlap, two offsets pass this test, giving two instants and therefore none. In
    // a spring gap, no offset passes.
    if (utc_offset_at(candidate) == offset && local_time_of(candidate) == std::optional(local))
      instants.insert(candidate);
  }
  if (instants.size() != 1) return std::nullopt;
  return *instants.begin();
}

std::string display_time(const LocalDateTime& local) {
  static constexpr std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Hour 0 shows as 12 AM, 12 as 12 PM, and 13 as 1 PM.
  int hour12 = local.hour % 12 == 0 ? 12 : local.hour % 12;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %s %02d, %04d at %02d:%02d %s", kWeekdays[weekday_of(local)],
                kMonths[local.month - 1], local.day, local.year, hour12, local.minute,
                local.hour < 12 ? "AM" : "PM");
  return buf;
}

}  // namespace galvorue
