// A shared value behind its own mutex that remembers when a holder failed.
//
// Copies of a Cell share one value, so a cell can be handed to a thread on its own.
// A guard whose holder unwinds (an exception or a panic passes through it) poisons
// the cell: later lock() calls report the poison, and each caller decides whether to
// fail, skip its change, or use a fallback.
#pragma once

#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "util/result.h"

namespace galvorue {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

struct PoisonError {
  std::string text() const { return kPoisonedLockText; }
};

template <class T>
class Cell {
  struct Inner {
    std::mutex mutex;
    T value;
    bool poisoned = false;
    explicit Inner(T v) : value(std::move(v)) {}
  };

 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : inner_(std::exchange(other.inner_, nullptr)),
          lock_(std::move(other.lock_)),
          uncaught_(other.uncaught_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() {
      if (inner_ && std::uncaught_exceptions() > uncaught_) inner_->poisoned = true;
    }
    T& operator*() { return inner_->value; }
    T* operator->() { return &inner_->value; }

   private:
    friend class Cell;
    Guard(Inner* inner, std::unique_lock<std::mutex> lock)
        : inner_(inner), lock_(std::move(lock)), uncaught_(std::uncaught_exceptions()) {}
    Inner* inner_;
    std::unique_lock<std::mutex> lock_;
    int uncaught_;
  };

  Cell() : inner_(std::make_shared<Inner>(T{})) {}
  explicit Cell(T value) : inner_(std::make_shared<Inner>(std::move(value))) {}

  // The guard, or the poison error when an earlier holder unwound.
  std::expected<Guard, PoisonError> lock() const {
    std::unique_lock<std::mutex> lk(inner_->mutex);
    if (inner_->poisoned) return std::unexpected(PoisonError{});
    return Guard(inner_.get(), std::move(lk));
  }

  // A copy of the value, or the fallback when the lock is poisoned.
  T read_or(T fallback) const {
    auto g = lock();
    if (!g) return fallback;
    return **g;
  }

  // A copy of the value, or "<prefix>: poisoned lock: ..." as an error text.
  Result<T> read(std::string_view prefix = "Lock error") const {
    auto g = lock();
    if (!g) return std::unexpected(std::string(prefix) + ": " + g.error().text());
    return **g;
  }

  // Stores the value; a poisoned cell is skipped silently. Returns whether it stored.
  bool set_if_ok(T value) const {
    auto g = lock();
    if (!g) return false;
    **g = std::move(value);
    return true;
  }

  bool is_poisoned() const {
    std::lock_guard<std::mutex> lk(inner_->mutex);
    return inner_->poisoned;
  }

 private:
  std::shared_ptr<Inner> inner_;
};

}  // namespace galvorue
