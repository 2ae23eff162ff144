/*
 * Keeps one deadline per open connection and a count of those not yet cut, all under one mutex.
 * opened() adds a deadline and cuts the earliest-deadline connection while the count is over the
 * cap. reply_done() pushes the deadline forward, and closed() drops the entry. A watcher thread
 * from start() wakes each tick and shuts down expired connections.
 */
#include "services/local_presence_server/connection_deadlines.h"

#include <sys/socket.h>

#include <algorithm>

namespace galvorue {

// A cap of 0 becomes 1, so the cut loop in opened() always leaves the newcomer.
ConnectionDeadlines::ConnectionDeadlines(std::chrono::milliseconds per_request, size_t max_connections)
    : per_request_(per_request), max_connections_(std::max<size_t>(1, max_connections)) {}

ConnectionDeadlines::~ConnectionDeadlines() { stop(); }

void ConnectionDeadlines::start() {
  std::lock_guard lk(m_);
  // A second start() does nothing; resetting stopping_ lets start() follow stop().
  if (watcher_.joinable()) return;
  stopping_ = false;
  // Joined in stop(), which the destructor calls: the watcher never outlives `this`.
  watcher_ = spawn_thread("presence-watch", [this] { watch(); });
}

void ConnectionDeadlines::stop() {
  {
    std::lock_guard lk(m_);
    stopping_ = true;
    cv_.notify_all();
  }
  if (watcher_.joinable()) watcher_.join();
}

void ConnectionDeadlines::opened(const void* key, int fd) {
  std::lock_guard lk(m_);
  auto [it, added] = entries_.try_emplace(key, Entry{fd, Clock::now() + per_request_});
  // A repeated key keeps its first deadline and is counted once.
  if (!added) return;
  ++uncut_;
  // The newcomer is kept: a flood of idle connections gives way to each new probe.
  while (uncut_ > max_connections_) cut_oldest_locked();
}

void ConnectionDeadlines::reply_done(const void* key) {
  std::lock_guard lk(m_);
  auto it = entries_.find(key);
  if (it != entries_.end() && !it->second.cut) it->second.deadline = Clock::now() + per_request_;
}

void ConnectionDeadlines::closed(const void* key) {
  std::lock_guard lk(m_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return;
  // A cut entry was already subtracted from uncut_ in cut_locked().
  if (!it->second.cut) --uncut_;
  entries_.erase(it);
}

void ConnectionDeadlines::cut_locked(Entry& entry) {
  // The entry leaves only in closed(), under this lock: the descriptor is still open here.
  ::shutdown(entry.fd, SHUT_RDWR);
  entry.cut = true;
  --uncut_;
}

void ConnectionDeadlines::cut_oldest_locked() {
  Entry* oldest = nullptr;
  for (auto& [key, entry] : entries_)
    if (!entry.cut && (!oldest || entry.deadline < oldest->deadline)) oldest = &entry;
  if (oldest) cut_locked(*oldest);
}

void ConnectionDeadlines::watch() {
  // With the default 5000 ms, 5000/4 = 1250 is clamped to 250, so a cut comes at most about 250 ms
  // late.
  const auto tick = std::clamp<std::chrono::milliseconds>(per_request_ / 4, std::chrono::milliseconds(10),
                                                          std::chrono::milliseconds(250));
  std::unique_lock lk(m_);
  while (!stopping_) {
    cv_.wait_for(lk, tick, [this] { return stopping_; });
    auto now = Clock::now();
    for (auto& [key, entry] : entries_)
      if (!entry.cut && entry.deadline <= now) cut_locked(entry);
  }
}

}  // namespace galvorue
