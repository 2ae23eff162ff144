// The page's event listeners, as the page registered them through the bridge. The
// shell evaluates a delivery only for events somebody listens to, so a meter that
// emits many times a second costs nothing while nobody shows it.
#pragma once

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

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::set<int64_t>, std::less<>> listeners_;
};

}  // namespace galvorue
