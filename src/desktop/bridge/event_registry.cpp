#include "desktop/bridge/event_registry.h"

namespace galvorue {
namespace {

// The level meter's bars: the next event after the window shows again brings them up to date.
bool only_draws(std::string_view event) { return event == "mic-input-level"; }

}  // namespace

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

void EventRegistry::set_page_shown(bool shown) { page_shown_.store(shown, std::memory_order_relaxed); }

bool EventRegistry::wants(std::string_view event) const {
  if (only_draws(event) && !page_shown_.load(std::memory_order_relaxed)) return false;
  return has_listener(event);
}

}  // namespace galvorue
