#include "services/recordings_index/local_time.h"

#include <gtest/gtest.h>

#include "support/time_zone.h"

namespace galvorue {
namespace {

TEST(LocalTime, FileNameTimeIsParsedStrictly) {
  EXPECT_EQ(parse_file_name_time("2024-03-01_09-30-00"), (LocalDateTime{2024, 3, 1, 9, 30, 0}));
  EXPECT_EQ(parse_file_name_time("2024-02-29_23-59-59"), (LocalDateTime{2024, 2, 29, 23, 59, 59}));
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

// A file time is whatever the file system holds: times outside the years 0..9999 have no
// local time (the listing shows "unknown") instead of overflowing the date arithmetic.
TEST(LocalTime, InstantsOutsideYearsZeroTo9999HaveNoLocalTime) {
  testing::ScopedTimeZone berlin("Europe/Berlin");
  struct Case {
    int64_t seconds;
    std::optional<LocalDateTime> local;
  } cases[] = {
      {253402297199, LocalDateTime{9999, 12, 31, 23, 59, 59}},  // last second of 9999 in Berlin
      {253402297200, std::nullopt},                             // first second of 10000
      {-62167219200, LocalDateTime{0, 1, 1, 0, 53, 28}},        // year 0 (local mean time +0:53:28)
      {-62167222409, std::nullopt},                             // the last second of year -1
      {67767976233316800, std::nullopt},                        // where year + 1900 leaves an int
      {INT64_MAX, std::nullopt},
      {INT64_MIN, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(local_time_of(c.seconds), c.local) << c.seconds;
    if (c.local) EXPECT_TRUE(unique_instant(*c.local)) << c.seconds;
  }
  EXPECT_EQ(unique_instant({10000, 1, 1, 0, 0, 0}), std::nullopt);
  EXPECT_EQ(unique_instant({-1, 12, 31, 0, 0, 0}), std::nullopt);
}

TEST(LocalTime, DisplayFormIsEnglishTwelveHourClock) {
  struct Case {
    LocalDateTime time;
    const char* shown;
  };
  for (const Case& c : {Case{{2024, 3, 1, 9, 30, 0}, "Fri, Mar 01, 2024 at 09:30 AM"},
                        Case{{2026, 12, 11, 20, 5, 0}, "Fri, Dec 11, 2026 at 08:05 PM"},
                        Case{{2024, 1, 7, 0, 5, 0}, "Sun, Jan 07, 2024 at 12:05 AM"},
                        Case{{2024, 6, 15, 12, 0, 0}, "Sat, Jun 15, 2024 at 12:00 PM"}})
    EXPECT_EQ(display_time(c.time), c.shown);
}

}  // namespace
}  // namespace galvorue
