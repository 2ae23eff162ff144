/*
 * A test double for the application handle and its task runner. TrackingTaskRunner runs spawned
 * tasks either inline or on tracked threads, keeping a shared running count that wait_idle watches
 * and join_all drains. FakeAppHandle records emitted events, opened URLs and exit requests under a
 * single mutex, and each is read back as a copy. Events and notes also append to one timeline, so
 * tests can check their relative order. Calls posted to the main thread run at once unless queuing
 * is enabled; then run_main_posts drains them in order.
 */
#include "support/fake_app_handle.h"

namespace galvorue::testing {

void TrackingTaskRunner::spawn(std::function<void()> task) {
  // Inline tasks run on the caller's thread and are never counted, so wait_idle and join_all do
  // not see them.
  if (run_inline) {
    task();
    return;
  }
  {
    std::lock_guard<std::mutex> lk(count_->m);
    // The count rises before the thread starts, so wait_idle cannot report idle in the gap before
    // the task runs.
    ++count_->running;
  }
  std::lock_guard<std::mutex> lk(threads_m_);
  // The lambda holds its own copy of count_ rather than this, so it reaches the counter without
  // going through the runner.
  threads_.emplace_back([count = count_, task = std::move(task)]() mutable {
    run_guarded(task);
    task = nullptr;  // what it holds goes before the test hears that it ended
    // Decremented and notified under the same lock that wait_idle waits on, so no wakeup is
    // missed.
    std::lock_guard<std::mutex> lk(count->m);
    --count->running;
    count->cv.notify_all();
  });
}

// Returns false if tasks are still running when the timeout passes.
bool TrackingTaskRunner::wait_idle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lk(count_->m);
  return count_->cv.wait_for(lk, timeout, [&] { return count_->running == 0; });
}

void TrackingTaskRunner::join_all() {
  // Swaps the thread list out under the lock and joins it, repeating because joined tasks may
  // spawn more threads; it ends when a swap yields none.
  for (;;) {
    std::vector<std::thread> batch;
    {
      std::lock_guard<std::mutex> lk(threads_m_);
      batch.swap(threads_);
    }
    if (batch.empty()) return;
    for (auto& t : batch) {
      // A task that dropped the last owner of the runner cannot wait for itself.
      if (t.get_id() == std::this_thread::get_id())
        t.detach();
      else
        t.join();
    }
  }
}

FakeAppHandle::FakeAppHandle(FakeAppHandleOptions options) {
  // Options are copied once at construction; the main window exists only when main_window is set.
  tasks_.run_inline = options.inline_tasks;
  queue_main_posts_ = options.queue_main_posts;
  if (options.main_window) windows.emplace("main", std::make_unique<FakeWindow>("main"));
}

void FakeAppHandle::emit(std::string_view event, const Json& payload) {
  std::lock_guard<std::mutex> lk(m_);
  events_.push_back(Event{std::string(event), payload});
  timeline_.push_back("event:" + std::string(event));
}

WindowPort* FakeAppHandle::window(std::string_view label) {
  auto it = windows.find(label);
  // Returns nullptr for an unknown label.
  return it == windows.end() ? nullptr : it->second.get();
}

Status FakeAppHandle::open_url(const std::string& url) {
  std::lock_guard<std::mutex> lk(m_);
  // The URL is recorded even when open_error makes the call fail.
  urls_.push_back(url);
  if (open_error) return Err(*open_error);
  return Ok();
}

void FakeAppHandle::request_exit(int code) {
  std::lock_guard<std::mutex> lk(m_);
  exit_codes_.push_back(code);
}

void FakeAppHandle::post_to_main(std::function<void()> fn) {
  // Without queuing, fn runs at once on the caller's thread, outside the lock.
  if (!queue_main_posts_) return fn();
  std::lock_guard<std::mutex> lk(m_);
  main_posts_.push_back(std::move(fn));
}

// Takes one post at a time and runs it with the lock released, so a post may itself post; the loop
// drains those too.
void FakeAppHandle::run_main_posts() {
  for (;;) {
    std::function<void()> next;
    {
      std::lock_guard<std::mutex> lk(m_);
      if (main_posts_.empty()) return;
      next = std::move(main_posts_.front());
      main_posts_.pop_front();
    }
    next();
  }
}

std::vector<FakeAppHandle::Event> FakeAppHandle::events() const {
  std::lock_guard<std::mutex> lk(m_);
  // Returns a copy under the lock, so tests can read while tasks still emit.
  return events_;
}

std::vector<std::string> FakeAppHandle::event_lines() const {
  std::lock_guard<std::mutex> lk(m_);
  std::vector<std::string> lines;
  for (const auto& e : events_) lines.push_back(e.name + " " + to_compact(e.payload));
  return lines;
}

std::vector<std::string> FakeAppHandle::timeline() const {
  std::lock_guard<std::mutex> lk(m_);
  return timeline_;
}

void FakeAppHandle::note(std::string entry) {
  std::lock_guard<std::mutex> lk(m_);
  timeline_.push_back(std::move(entry));
}

std::vector<std::string> FakeAppHandle::opened_urls() const {
  std::lock_guard<std::mutex> lk(m_);
  return urls_;
}

std::vector<int> FakeAppHandle::exit_codes() const {
  std::lock_guard<std::mutex> lk(m_);
  return exit_codes_;
}

std::optional<int> FakeAppHandle::exit_code() const {
  std::lock_guard<std::mutex> lk(m_);
  if (exit_codes_.empty()) return std::nullopt;
  // The most recent exit code, or nullopt if exit was never requested.
  return exit_codes_.back();
}

}  // namespace galvorue::testing
