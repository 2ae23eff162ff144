/*
 * CaptureNotices turns reports about the microphone and the computer audio (lost, away for long,
 * back) into banner texts. It hands each banner to the callback given to its constructor. The
 * banner says what holds for both sources at that moment. The test plays each case's reports and
 * compares the banners, in order.
 */
#include "services/recorder/capture_notices.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace galvorue {
namespace {

constexpr CaptureSource kMic = CaptureSource::kMicrophone;
constexpr CaptureSource kComputer = CaptureSource::kComputerAudio;

const std::string kMicLost =
    "The microphone stopped delivering sound: Connection terminated. The recording goes on, with silence "
    "until it is back.";
// This sentence goes after each long-absence banner.
const std::string kWhatToDo = " Check the sound settings, or Finish the recording.";

// Each report shows one banner that covers both sources, since the page keeps only the last.
TEST(CaptureNotices, EachReportShowsOneBannerTrueOfBothSources) {
  struct Case {
    std::string name;
    std::function<void(CaptureNotices&)> reports;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"a short loss of the microphone",
       [](auto& n) {
         // lost takes only an error text, and its banner is about the microphone.
         n.lost("Connection terminated");
         n.back(kMic);
       },
       {kMicLost, "The microphone is back; the recording continues."}},
      {"a long loss of the microphone",
       [](auto& n) {
         n.lost("Connection terminated");
         n.long_away(kMic, "10:02");
         n.back(kMic);
       },
       {kMicLost,
        "No sound from the microphone since 10:02; the recording holds silence in its place." + kWhatToDo,
        "The microphone is back; the recording continues."}},
      {"a short loss of the computer audio is no banner", [](auto& n) { n.back(kComputer); }, {}},
      {"the sound server away for long, then back",
       [](auto& n) {
         n.lost("Connection terminated");
         // A long absence of the computer audio while the microphone is lost keeps the
         // microphone's text and adds the new absence. The microphone's return still names the
         // computer audio, which is still away.
         n.long_away(kComputer, "10:02");
         n.long_away(kMic, "10:02");
         n.back(kMic);
         n.back(kComputer);
       },
       {kMicLost,
        kMicLost +
            " No sound from the computer audio since 10:02; the recording holds silence in its place." +
            kWhatToDo,
        "No sound from the microphone or the computer audio since 10:02; the recording holds silence in "
        "their place." +
            kWhatToDo,
        "The microphone is back. No sound from the computer audio since 10:02; the recording holds silence "
        "in its place." +
            kWhatToDo,
        "The microphone and the computer audio are back; the recording continues."}},
      {"two sources lost at different times",
       [](auto& n) {
         // Each source keeps its own time, so the second banner names both times.
         n.long_away(kComputer, "10:02");
         n.long_away(kMic, "10:05");
       },
       {"No sound from the computer audio since 10:02; the recording holds silence in its place." + kWhatToDo,
        "No sound from the microphone since 10:05 or the computer audio since 10:02; the recording holds "
        "silence in their place." +
            kWhatToDo}},
      {"a return once said is not said again at the next loss",
       [](auto& n) {
         n.lost("Connection terminated");
         n.back(kMic);
         // After a return, a new loss shows the plain loss text again, with no leftover word of
         // the earlier return.
         n.lost("Connection terminated");
         n.back(kMic);
       },
       {kMicLost, "The microphone is back; the recording continues.", kMicLost,
        "The microphone is back; the recording continues."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> shown;
    // The callback collects each banner in the order it is shown.
    CaptureNotices notices([&](const std::string& text) { shown.push_back(text); });
    c.reports(notices);
    EXPECT_EQ(shown, c.shown);
  }
}

}  // namespace
}  // namespace galvorue
