// Which events the shell hands the page.
#include "desktop/bridge/event_registry.h"

#include <gtest/gtest.h>

#include <string>

namespace galvorue {
namespace {

struct WantCase {
  std::string event;
  bool listened;
  bool shown;
  bool wanted;
};

// Each event is wanted only while something listens to it. Only mic-input-level also needs the
// page shown; recording-status-changed and critical-banner are still wanted while the page is
// hidden.
TEST(EventRegistry, WantsListenedEventsAndLevelsOnlyWhileThePageIsShown) {
  const WantCase cases[] = {
      {"recording-status-changed", true, true, true},   {"recording-status-changed", true, false, true},
      {"recording-status-changed", false, true, false}, {"mic-input-level", true, true, true},
      {"mic-input-level", true, false, false},          {"mic-input-level", false, true, false},
      {"critical-banner", true, false, true},
  };
  for (const auto& c : cases) {
    // A fresh registry for each row keeps a listen or a shown flag from one row out of the next.
    EventRegistry events;
    // The listener id 7 has no meaning here; these rows only ask whether some listener exists.
    if (c.listened) events.listen(c.event, 7);
    events.set_page_shown(c.shown);
    EXPECT_EQ(events.wants(c.event), c.wanted)
        << c.event << " listened=" << c.listened << " shown=" << c.shown;
  }
}

// A new registry counts its page as hidden, so a level listener gets nothing until
// set_page_shown(true), and each later toggle switches the answer.
TEST(EventRegistry, APageStartsHiddenAndFollowsItsWindow) {
  EventRegistry events;
  events.listen("mic-input-level", 1);
  EXPECT_FALSE(events.wants("mic-input-level"));  // not mapped yet
  events.set_page_shown(true);
  EXPECT_TRUE(events.wants("mic-input-level"));
  events.set_page_shown(false);
  EXPECT_FALSE(events.wants("mic-input-level"));
  events.set_page_shown(true);
  EXPECT_TRUE(events.wants("mic-input-level"));
}

// Listeners are counted per id. With ids 1 and 2 listening, dropping 1 keeps the event wanted and
// dropping 2 ends it. clear() drops listener 3 at once, as a reload would.
TEST(EventRegistry, TheLastUnlistenOrAReloadEndsTheWanting) {
  EventRegistry events;
  events.set_page_shown(true);
  events.listen("recording-saved", 1);
  events.listen("recording-saved", 2);
  events.unlisten("recording-saved", 1);
  EXPECT_TRUE(events.wants("recording-saved"));
  events.unlisten("recording-saved", 2);
  EXPECT_FALSE(events.wants("recording-saved"));
  events.listen("recording-saved", 3);
  events.clear();
  EXPECT_FALSE(events.wants("recording-saved"));
}

// Only the first two bins vary between rows; the last two stay fixed, so any change in the answer
// comes from the first two.
Json row(double first, double second = 0.0) { return Json{{"bins", {first, second, 0.25, 0.5}}}; }

// With a payload, wants() drops a level row whose drawn bars match the last row handed on. For
// example, 0.5 draws 18 px and 0.51 draws 18.36, so the same 18 px, and it is dropped. 0.52 draws
// 18.72, which rounds to 19 px and goes. A second bin of 0.01 draws 0.36 px, held at the 4 px
// floor as 0 already was, so that row is dropped.
TEST(EventRegistry, HandsOnOnlyTheLevelRowsThatMoveABar) {
  EventRegistry events;
  events.set_page_shown(true);
  events.listen("mic-input-level", 1);
  events.listen("recording-status-changed", 2);
  // The steps run in order, because each answer depends on the row remembered from the steps
  // before it.
  struct Step {
    std::string event;
    Json payload;
    bool wanted;
  };
  const Step steps[] = {
      {"mic-input-level", row(0.5), true},
      {"mic-input-level", row(0.5), false},
      {"mic-input-level", row(0.51), false},  // 18.36 px draws as 18 px
      {"mic-input-level", row(0.52), true},   // 18.72 px: the first bar grows a pixel
      {"mic-input-level", row(0.52, 0.01), false},
      {"mic-input-level", row(0.5), true},
      // Anything else, and a payload that is not a row of levels, always goes.
      {"recording-status-changed", row(0.5), true},
      {"recording-status-changed", row(0.5), true},
      {"mic-input-level", Json{{"levels", 1}}, true},
      {"mic-input-level", Json{{"levels", 1}}, true},
      {"mic-input-level", row(0.5), true},
  };
  for (size_t i = 0; i < std::size(steps); ++i)
    EXPECT_EQ(events.wants(steps[i].event, steps[i].payload), steps[i].wanted) << "step " << i;
}

// The remembered row is forgotten when a listener is added, when the page goes from hidden to
// shown, and on clear(). After any of these, an unchanged row is drawn again.
TEST(EventRegistry, ARowIsDrawnAgainForANewMeterAPageShownAgainOrAReload) {
  EventRegistry events;
  events.set_page_shown(true);
  events.listen("mic-input-level", 1);
  ASSERT_TRUE(events.wants("mic-input-level", row(0.5)));
  ASSERT_FALSE(events.wants("mic-input-level", row(0.5)));

  events.listen("mic-input-level", 2);  // a meter mounted anew starts at its floor
  // The same 0.5 row that was just dropped now goes, because of the new listener.
  EXPECT_TRUE(events.wants("mic-input-level", row(0.5)));

  events.set_page_shown(false);
  // While the page is hidden, even a row that would move a bar is not wanted.
  EXPECT_FALSE(events.wants("mic-input-level", row(0.9)));
  events.set_page_shown(true);
  EXPECT_TRUE(events.wants("mic-input-level", row(0.5)));
  events.set_page_shown(true);  // a second "shown" changes nothing
  // Because the repeated "shown" did not reset anything, the row remembered from the reshow still
  // stands and this equal row is dropped.
  EXPECT_FALSE(events.wants("mic-input-level", row(0.5)));

  events.clear();
  // After clear() nothing listens, so nothing is wanted; listener 3 then lets the same row through
  // as a first row.
  EXPECT_FALSE(events.wants("mic-input-level", row(0.5)));
  events.listen("mic-input-level", 3);
  EXPECT_TRUE(events.wants("mic-input-level", row(0.5)));
}

}  // namespace
}  // namespace galvorue
