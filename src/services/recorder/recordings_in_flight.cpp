#include "services/recorder/recordings_in_flight.h"

namespace galvorue {

void RecordingsInFlight::Token::release() {
  if (owner_) std::exchange(owner_, nullptr)->leave();
}

RecordingsInFlight::Token RecordingsInFlight::enter() {
  std::lock_guard<std::mutex> lk(mutex_);
  ++active_;
  return Token(this);
}

void RecordingsInFlight::leave() {
  {
    std::lock_guard<std::mutex> lk(mutex_);
    --active_;
  }
  idle_.notify_all();
}

size_t RecordingsInFlight::active() const {
  std::lock_guard<std::mutex> lk(mutex_);
  return active_;
}

bool RecordingsInFlight::wait_until_idle(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lk(mutex_);
  return idle_.wait_for(lk, limit, [&] { return active_ == 0; });
}

void RecordingsInFlight::announce_saved(const std::string& path) {
  std::lock_guard<std::mutex> lk(mutex_);
  saved_.insert(path);
}

bool RecordingsInFlight::was_saved(const std::string& path) const {
  std::lock_guard<std::mutex> lk(mutex_);
  return saved_.contains(path);
}

RecordingsInFlight& recordings_in_flight() {
  static RecordingsInFlight registry;
  return registry;
}

}  // namespace galvorue
