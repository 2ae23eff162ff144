#include "desktop/bridge/event_registry.h"

namespace galvorue {
namespace {

// The level meter's bars: the next event after the window shows again brings them up to date.
bool only_draws(std::string_view event) { return event == "mic-input-level"; }

}  // namespace

void EventRegistry::listen(std::string_view event, int64_t id) {
  std::lock_guard<std::mutex> lk(mutex_);
  listeners_[std::string(event)].insert(id);
  if (only_draws(event)) drawn_bars_.reset();  // a new meter starts at its floor
}

void EventRegistry::unlisten(std::string_view event, int64_t id) {
  std::lock_guard<std::mutex> lk(mutex_);
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  it->second.erase(id);
  if (it->second.empty()) listeners_.erase(it);
}

void EventRegistry::clear() {
  std::lock_guard<std::mutex> lk(mutex_);
  listeners_.clear();
  drawn_bars_.reset();
}

void EventRegistry::set_page_shown(bool shown) {
  std::lock_guard<std::mutex> lk(mutex_);
  // A page that was hidden got no rows meanwhile: the next one is drawn whatever it holds.
  if (shown && !page_shown_) drawn_bars_.reset();
  page_shown_ = shown;
}

bool EventRegistry::wants(std::string_view event) const {
  std::lock_guard<std::mutex> lk(mutex_);
  return wants_locked(event);
}

bool EventRegistry::wants(std::string_view event, const Json& payload) {
  std::lock_guard<std::mutex> lk(mutex_);
  if (!wants_locked(event)) return false;
  if (!only_draws(event)) return true;
  auto bars = meter_bars(payload);
  if (bars && bars == drawn_bars_) return false;
  drawn_bars_ = bars;
  return true;
}

bool EventRegistry::wants_locked(std::string_view event) const {
  if (only_draws(event) && !page_shown_) return false;
  return listeners_.contains(event);
}

}  // namespace galvorue
