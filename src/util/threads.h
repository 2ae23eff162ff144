// Threads with a catch boundary, and the unbounded channel the recording threads meet through.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "util/result.h"

namespace galvorue {

// What a thread may ask of the system beyond its name.
struct ThreadOptions {
  // The size of the thread's stack; the system's default when unset.
  std::optional<size_t> stack_bytes;
};

// A started thread. Code that lets a thread run on says so with detach(); a handle dropped
// (or assigned over) while its thread is neither joined nor detached still lets the thread
// run, but reports the slip on standard error with the thread's name.
class [[nodiscard]] JoinHandle {
 public:
  // How the thread ended, shared with the thread itself.
  struct End {
    std::atomic<bool> completed{false};
    std::atomic<bool> finished{false};
  };

  JoinHandle() = default;
  JoinHandle(std::string name, pthread_t thread, std::shared_ptr<End> end)
      : name_(std::move(name)), thread_(thread), joinable_(true), end_(std::move(end)) {}
  JoinHandle(JoinHandle&& other) noexcept { take(other); }
  JoinHandle& operator=(JoinHandle&& other) noexcept {
    if (this != &other) {
      drop();
      take(other);
    }
    return *this;
  }
  ~JoinHandle() { drop(); }

  // Lets the thread run on by itself; it must own everything it uses.
  void detach();

  // Waits for the thread; true when its body completed without a panic.
  bool join();
  bool joinable() const { return joinable_; }
  bool is_finished() const { return end_ && end_->finished.load(); }
  const std::string& name() const { return name_; }

 private:
  void take(JoinHandle& other) noexcept {
    name_ = std::move(other.name_);
    thread_ = other.thread_;
    joinable_ = std::exchange(other.joinable_, false);
    end_ = std::move(other.end_);
  }
  // A handle going away with its thread neither joined nor detached.
  void drop() noexcept;

  std::string name_;
  pthread_t thread_{};
  bool joinable_ = false;
  std::shared_ptr<End> end_;
};

// Starts a named thread whose body runs inside a catch boundary. Panics with
// "failed to spawn thread <name>: <cause>" when the system cannot start it.
JoinHandle spawn_thread(std::string name, std::function<void()> body, ThreadOptions options = {});

// Like spawn_thread, but reports the failure to start as an error text.
Result<JoinHandle> try_spawn_thread(std::string name, std::function<void()> body, ThreadOptions options = {});

inline constexpr const char* kClosedChannelText = "sending on a closed channel";

// An unbounded multi-producer channel. Sending fails once the receiver is gone;
// receiving ends (nullopt) once every sender is gone and the queue is empty.
template <class T>
class Channel {
  struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    int senders = 0;
    bool receiver_alive = true;
  };

 public:
  class Sender {
   public:
    Sender() = default;
    explicit Sender(std::shared_ptr<State> s) : s_(std::move(s)) { attach(); }
    Sender(const Sender& o) : s_(o.s_) { attach(); }
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(Sender o) noexcept {
      std::swap(s_, o.s_);
      return *this;
    }
    ~Sender() { detach(); }

    Status send(T value) const {
      if (!s_) return Err(kClosedChannelText);
      {
        std::lock_guard<std::mutex> lk(s_->mutex);
        if (!s_->receiver_alive) return Err(kClosedChannelText);
        s_->queue.push_back(std::move(value));
      }
      s_->ready.notify_one();
      return Ok();
    }

   private:
    void attach() {
      if (!s_) return;
      std::lock_guard<std::mutex> lk(s_->mutex);
      ++s_->senders;
    }
    void detach() {
      if (!s_) return;
      {
        std::lock_guard<std::mutex> lk(s_->mutex);
        --s_->senders;
      }
      s_->ready.notify_all();
      s_.reset();
    }
    std::shared_ptr<State> s_;
  };

  enum class RecvStatus { kValue, kTimeout, kDisconnected };

  class Receiver {
   public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<State> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
      close();
      s_ = std::move(o.s_);
      return *this;
    }
    ~Receiver() { close(); }

    // Blocks for the next value; nullopt once every sender is gone and nothing is queued.
    std::optional<T> recv() {
      std::unique_lock<std::mutex> lk(s_->mutex);
      s_->ready.wait(lk, [&] { return !s_->queue.empty() || s_->senders == 0; });
      return pop_locked();
    }

    std::optional<T> try_recv() {
      std::lock_guard<std::mutex> lk(s_->mutex);
      return pop_locked();
    }

    // Waits up to the timeout; status tells a value, a timeout or a disconnected channel apart.
    std::optional<T> recv_timeout(std::chrono::steady_clock::duration timeout, RecvStatus* status = nullptr) {
      std::unique_lock<std::mutex> lk(s_->mutex);
      bool woke = s_->ready.wait_for(lk, timeout, [&] { return !s_->queue.empty() || s_->senders == 0; });
      auto v = pop_locked();
      if (status)
        *status = v ? RecvStatus::kValue : (woke ? RecvStatus::kDisconnected : RecvStatus::kTimeout);
      return v;
    }

    // Moves every value queued now, oldest first, into `out` (emptied first). The two
    // deques trade their storage, so a caller that drains on every tick allocates nothing.
    void drain_into(std::deque<T>& out) {
      out.clear();
      std::lock_guard<std::mutex> lk(s_->mutex);
      out.swap(s_->queue);
    }

    bool is_disconnected() const {
      std::lock_guard<std::mutex> lk(s_->mutex);
      return s_->senders == 0;
    }

   private:
    std::optional<T> pop_locked() {
      if (s_->queue.empty()) return std::nullopt;
      T v = std::move(s_->queue.front());
      s_->queue.pop_front();
      return v;
    }
    void close() {
      if (!s_) return;
      std::lock_guard<std::mutex> lk(s_->mutex);
      s_->receiver_alive = false;
      s_->queue.clear();
    }
    std::shared_ptr<State> s_;
  };

  static std::pair<Sender, Receiver> make() {
    auto s = std::make_shared<State>();
    return {Sender(s), Receiver(s)};
  }
};

}  // namespace galvorue
