/*
 * Checks the local date-time helpers: strict parsing of the file-name form (underscore and dashes)
 * and of the stored form (space and colons), and conversion of a local time to a Unix instant.
 * That conversion is refused where the local clock skips or repeats an hour. It also checks the
 * English 12-hour display form. The Berlin cases pin the process time zone with a scoped guard, so
 * their instants follow that zone's clock changes.
 */
#include "services/recordings_index/local_time.h"

#include <gtest/gtest.h>

#include "support/time_zone.h"

namespace galvorue {
namespace {

TEST(LocalTime, FileNameTimeIsParsedStrictly) {
  EXPECT_EQ(parse_file_name_time("2024-03-01_09-30-00"), (LocalDateTime{2024, 3, 1, 9, 30, 0}));
  EXPECT_EQ(parse_file_name_time("2024-02-29_23-59-59"), (LocalDateTime{2024, 2, 29, 23, 59, 59}));
  // Each rejected string breaks one rule: a one-digit month, a trailing suffix, February 29 in a
  // non-leap year, month 13, hour 24, the stored form's separators, or a non-digit.
  for (const char* bad :
       {"2024-3-01_09-30-00", "2024-03-01_09-30-00 (1)", "2023-02-29_00-00-00", "2024-13-01_00-00-00",
        "2024-03-01_24-00-00", "2024-03-01 09:30:00", "2024-03-01_09-30-0x", ""})
    EXPECT_FALSE(parse_file_name_time(bad)) << bad;
  EXPECT_EQ(parse_stored_time("2025-01-31 14:05:09"), (LocalDateTime{2025, 1, 31, 14, 5, 9}));
  EXPECT_FALSE(parse_stored_time("2025-01-31_14-05-09"));
}

TEST(LocalTime, InstantsAcrossClockChangesInBerlin) {
  testing::ScopedTimeZone berlin("Europe/Berlin");
  EXPECT_EQ(unique_instant({2024, 3, 1, 9, 30, 0}), 1709281800);      // 08:30 UTC
  EXPECT_EQ(unique_instant({2024, 7, 1, 12, 0, 0}), 1719828000);      // summer time, 10:00 UTC
  EXPECT_EQ(unique_instant({2024, 3, 31, 2, 30, 0}), std::nullopt);   // skipped hour
  EXPECT_EQ(unique_instant({2024, 10, 27, 2, 30, 0}), std::nullopt);  // repeated hour
  EXPECT_TRUE(unique_instant({2024, 10, 27, 3, 0, 0}));
  EXPECT_EQ(local_time_of(1709281800), (LocalDateTime{2024, 3, 1, 9, 30, 0}));
}

TEST(LocalTime, DisplayFormIsEnglishTwelveHourClock) {
  struct Case {
    LocalDateTime time;
    const char* shown;
  };
  // Hour 0 shows as 12 AM and hour 12 as 12 PM, and day, hour and minute are zero-padded to two
  // digits.
  for (const Case& c : {Case{{2024, 3, 1, 9, 30, 0}, "Fri, Mar 01, 2024 at 09:30 AM"},
                        Case{{2026, 12, 11, 20, 5, 0}, "Fri, Dec 11, 2026 at 08:05 PM"},
                        Case{{2024, 1, 7, 0, 5, 0}, "Sun, Jan 07, 2024 at 12:05 AM"},
                        Case{{2024, 6, 15, 12, 0, 0}, "Sat, Jun 15, 2024 at 12:00 PM"}})
    EXPECT_EQ(display_time(c.time), c.shown);
}

}  // namespace
}  // namespace galvorue
