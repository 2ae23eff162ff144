// Recordings that are still being written, and the recordings this process announced as
// saved, each with the context it was filed under. The process waits for the first
// before it exits, so a stop followed by a quit never cuts a file off; only the second
// may be finalized.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "app/recording_context.h"
#include "util/result.h"

namespace galvorue {

// The context a recording was filed under when it stopped (none: unsorted), or why it
// could not be read then.
using SavedContext = Result<std::optional<RecordingContext>>;

class RecordingsInFlight {
 public:
  // Held by a recorder thread or a finisher for its whole life.
  class Token {
   public:
    Token() = default;
    Token(RecordingsInFlight* owner, std::filesystem::path path) : owner_(owner), path_(std::move(path)) {}
    Token(Token&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)), path_(std::move(o.path_)) {}
    Token& operator=(Token&& o) noexcept {
      if (this != &o) {
        release();
        owner_ = std::exchange(o.owner_, nullptr);
        path_ = std::move(o.path_);
      }
      return *this;
    }
    ~Token() { release(); }
    void release();

   private:
    RecordingsInFlight* owner_ = nullptr;
    std::filesystem::path path_;
  };

  // The token names the file being written, so nothing else acts on it meanwhile.
  Token enter(const std::filesystem::path& path);
  // True while a recorder or finisher still writes this file (same file, however named).
  bool is_writing(const std::filesystem::path& path) const;
  size_t active() const;
  // True when nothing was in flight by the limit.
  bool wait_until_idle(std::chrono::milliseconds limit);

  void announce_saved(const std::string& path, SavedContext context);
  bool was_saved(const std::string& path) const;
  // The context announced with a saved recording; none for one that was not announced.
  SavedContext saved_context(const std::string& path) const;

 private:
  void leave(const std::filesystem::path& path);

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  size_t active_ = 0;
  std::multiset<std::filesystem::path> writing_;
  std::map<std::string, SavedContext> saved_;
};

RecordingsInFlight& recordings_in_flight();

}  // namespace galvorue
