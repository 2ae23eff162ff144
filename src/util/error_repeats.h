// Which of a stream's errors are worth telling: every one the stream meets, but not the same
// failure again and again (a read that fails repeats its error at every fragment).
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace galvorue {

class ErrorRepeats {
 public:
  // True when `text` differs from the error told before it. Safe from any thread.
  bool is_new(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (last_ == text) return false;
    last_ = text;
    return true;
  }

  // After a success the next error is new again, even one told before.
  void clear() {
    std::lock_guard lock(mutex_);
    last_.reset();
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> last_;
};

}  // namespace galvorue
