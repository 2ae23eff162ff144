// The page's event listeners, as the page registered them through the bridge, and whether
// the page is on screen. The shell hands the page only the events it wants: those somebody
// listens to, and of the events that only draw something, none while nobody can see them.
// A meter that emits many times a second so costs nothing while it is not shown.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace galvorue {

class EventRegistry {
 public:
  void listen(std::string_view event, int64_t id);
  void unlisten(std::string_view event, int64_t id);
  bool has_listener(std::string_view event) const;
  // A page that reloads loses its handlers with it.
  void clear();

  // The window shows the page (mapped, not minimised); it starts hidden, until it is mapped.
  void set_page_shown(bool shown);
  // Thread-safe: somebody listens to the event, and the page would show it now.
  bool wants(std::string_view event) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::set<int64_t>, std::less<>> listeners_;
  std::atomic<bool> page_shown_{false};
};

}  // namespace galvorue
