/*
 * Counts the recordings being written and keeps their paths under one mutex, and records the
 * context of saved recordings by path. enter returns a Token whose release calls leave at most
 * once; leave decrements the count and wakes wait_until_idle. is_writing compares paths with
 * same_recording, while the saved lookups match the path string exactly.
 */
#include "services/recorder/recordings_in_flight.h"

#include <algorithm>

#include "services/library/recording_identity.h"

namespace galvorue {

void RecordingsInFlight::Token::release() {
  // exchange clears owner_ before leave runs, so a second release does nothing.
  if (owner_) std::exchange(owner_, nullptr)->leave(path_);
}

RecordingsInFlight::Token RecordingsInFlight::enter(const std::filesystem::path& path) {
  std::lock_guard<std::mutex> lk(mutex_);
  ++active_;
  writing_.insert(path);
  return Token(this, path);
}

void RecordingsInFlight::leave(const std::filesystem::path& path) {
  {
    std::lock_guard<std::mutex> lk(mutex_);
    --active_;
    if (auto it = writing_.find(path); it != writing_.end()) writing_.erase(it);
  }
  // Notified after the mutex is released; each waiter rechecks active_ == 0 itself.
  idle_.notify_all();
}

bool RecordingsInFlight::is_writing(const std::filesystem::path& path) const {
  std::lock_guard<std::mutex> lk(mutex_);
  return std::ranges::any_of(writing_, [&](const auto& writing) { return same_recording(writing, path); });
}

size_t RecordingsInFlight::active() const {
  std::lock_guard<std::mutex> lk(mutex_);
  return active_;
}

bool RecordingsInFlight::wait_until_idle(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lk(mutex_);
  // False when the limit passes with a recording still active.
  return idle_.wait_for(lk, limit, [&] { return active_ == 0; });
}

void RecordingsInFlight::announce_saved(const std::string& path, SavedContext context) {
  std::lock_guard<std::mutex> lk(mutex_);
  saved_.insert_or_assign(path, std::move(context));
}

bool RecordingsInFlight::was_saved(const std::string& path) const {
  std::lock_guard<std::mutex> lk(mutex_);
  return saved_.contains(path);
}

SavedContext RecordingsInFlight::saved_context(const std::string& path) const {
  std::lock_guard<std::mutex> lk(mutex_);
  auto it = saved_.find(path);
  // A path never announced gives an empty context, not an error.
  if (it == saved_.end()) return std::optional<RecordingContext>();
  return it->second;
}

RecordingsInFlight& recordings_in_flight() {
  // Never destroyed: a detached finisher may still leave it while the process exits.
  static auto* registry = new RecordingsInFlight;
  return *registry;
}

}  // namespace galvorue
