// The page's event listeners, as the page registered them through the bridge, and whether
// the page is on screen. The shell hands the page only the events it wants: those somebody
// listens to, and of the events that only draw something, none while nobody can see them.
// A meter that emits many times a second so costs nothing while it is not shown, and
// nothing for a row that would leave its bars as they are.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "desktop/bridge/meter_bars.h"
#include "util/json.h"

namespace galvorue {

class EventRegistry {
 public:
  void listen(std::string_view event, int64_t id);
  void unlisten(std::string_view event, int64_t id);
  // A page that reloads loses its handlers with it.
  void clear();

  // The window shows the page (mapped, not minimised); it starts hidden, until it is mapped.
  void set_page_shown(bool shown);
  // Thread-safe: somebody listens to the event, and the page would show it now.
  bool wants(std::string_view event) const;
  // As wants(event), and for a level row, the row moves a bar the page last drew. A row
  // found wanted counts as drawn: call it once per emitted event, in the order they go out.
  bool wants(std::string_view event, const Json& payload);

 private:
  bool wants_locked(std::string_view event) const;

  mutable std::mutex mutex_;
  std::map<std::string, std::set<int64_t>, std::less<>> listeners_;
  bool page_shown_ = false;
  // The bars as the last level row handed over drew them; none once a meter may show
  // something else (a new listener, a page shown again, a reload).
  std::optional<MeterBars> drawn_bars_;
};

}  // namespace galvorue
