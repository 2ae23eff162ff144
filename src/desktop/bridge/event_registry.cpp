#include "desktop/bridge/event_registry.h"

namespace galvorue {

void EventRegistry::listen(std::string_view event, int64_t id) {
  std::lock_guard<std::mutex> lk(mutex_);
  listeners_[std::string(event)].insert(id);
}

void EventRegistry::unlisten(std::string_view event, int64_t id) {
  std::lock_guard<std::mutex> lk(mutex_);
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  it->second.erase(id);
  if (it->second.empty()) listeners_.erase(it);
}

bool EventRegistry::has_listener(std::string_view event) const {
  std::lock_guard<std::mutex> lk(mutex_);
  return listeners_.contains(event);
}

void EventRegistry::clear() {
  std::lock_guard<std::mutex> lk(mutex_);
  listeners_.clear();
}

}  // namespace galvorue
