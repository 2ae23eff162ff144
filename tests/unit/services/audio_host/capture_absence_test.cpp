#include "services/audio_host/capture_absence.h"

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace galvorue {
namespace {

using namespace std::chrono_literals;

// The waits double up to the longest step and then stay there: there is no last attempt.
TEST(CaptureAbsence, WaitsDoubleToTheLongestStepAndNeverRunOut) {
  testing::FakeClock clock;
  CaptureAbsence absence(CaptureRecovery{ReconnectPacing{250ms, 2000ms, 30s}, &clock, nullptr, nullptr});
  const std::vector<std::chrono::milliseconds> first = {250ms, 500ms, 1000ms, 2000ms, 2000ms};
  for (auto expected : first) EXPECT_EQ(absence.next_wait(), expected);
  // Far past the old limit of 64 attempts (about two minutes).
  for (int attempt = 0; attempt < 1000; ++attempt) ASSERT_EQ(absence.next_wait(), 2000ms) << attempt;
}

// Told once, when the loss has lasted the set time on the injected clock, with the local time
// of the loss.
TEST(CaptureAbsence, IsDueToBeToldOnceAfterTheSetTime) {
  testing::FakeClock clock;
  const std::string lost_at = clock.local_format("%H:%M");
  CaptureAbsence absence(CaptureRecovery{ReconnectPacing{250ms, 2000ms, 30s}, &clock, nullptr, nullptr});
  clock.advance(29999ms);
  EXPECT_FALSE(absence.due_to_tell());
  clock.advance(1ms);
  EXPECT_TRUE(absence.due_to_tell());
  EXPECT_FALSE(absence.due_to_tell());
  clock.advance(1h);
  EXPECT_FALSE(absence.due_to_tell());
  EXPECT_EQ(absence.since(), lost_at);
}

TEST(CaptureAbsence, PacingTextReadsAsALogFigure) {
  EXPECT_EQ(pacing_text(30s), "30 s");
  EXPECT_EQ(pacing_text(2000ms), "2 s");
  EXPECT_EQ(pacing_text(1500ms), "1.5 s");
  EXPECT_EQ(pacing_text(50ms), "50 ms");
}

}  // namespace
}  // namespace galvorue
