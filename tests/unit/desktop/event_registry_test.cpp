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

TEST(EventRegistry, WantsListenedEventsAndLevelsOnlyWhileThePageIsShown) {
  const WantCase cases[] = {
      {"recording-status-changed", true, true, true},   {"recording-status-changed", true, false, true},
      {"recording-status-changed", false, true, false}, {"mic-input-level", true, true, true},
      {"mic-input-level", true, false, false},          {"mic-input-level", false, true, false},
      {"critical-banner", true, false, true},
  };
  for (const auto& c : cases) {
    EventRegistry events;
    if (c.listened) events.listen(c.event, 7);
    events.set_page_shown(c.shown);
    EXPECT_EQ(events.wants(c.event), c.wanted)
        << c.event << " listened=" << c.listened << " shown=" << c.shown;
  }
}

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

}  // namespace
}  // namespace galvorue
