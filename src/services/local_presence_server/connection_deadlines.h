// The time and room each presence connection may take: one deadline per request (from the
// connection's start or its previous reply), and a cap on how many stay open at once.
//
// A connection past its deadline, or the oldest unfinished one when a new connection goes
// over the cap, is shut down; the HTTP library then sees the end of its stream and closes
// it. Only shutdown(2) is called, never close(2): the descriptor stays the library's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <unordered_map>

#include "util/threads.h"

namespace galvorue {

class ConnectionDeadlines {
 public:
  using Clock = std::chrono::steady_clock;

  ConnectionDeadlines(std::chrono::milliseconds per_request, size_t max_connections);
  ~ConnectionDeadlines();
  ConnectionDeadlines(const ConnectionDeadlines&) = delete;
  ConnectionDeadlines& operator=(const ConnectionDeadlines&) = delete;

  // The watcher thread that cuts off connections past their deadline.
  void start();
  void stop();

  // Called on the library's thread; `key` identifies the connection until closed().
  void opened(const void* key, int fd);
  void reply_done(const void* key);
  void closed(const void* key);

 private:
  struct Entry {
    int fd;
    Clock::time_point deadline;
    bool cut = false;
  };

  void cut_locked(Entry& entry);
  void cut_oldest_locked();
  void watch();

  const std::chrono::milliseconds per_request_;
  const size_t max_connections_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::unordered_map<const void*, Entry> entries_;
  size_t uncut_ = 0;
  bool stopping_ = false;
  JoinHandle watcher_;
};

}  // namespace galvorue
