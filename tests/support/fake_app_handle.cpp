#include "support/fake_app_handle.h"

namespace galvorue::testing {

void TrackingTaskRunner::spawn(std::function<void()> task) {
  if (run_inline) {
    task();
    return;
  }
  {
    std::lock_guard<std::mutex> lk(m_);
    ++running_;
  }
  std::thread([this, task = std::move(task)] {
    run_guarded(task);
    std::lock_guard<std::mutex> lk(m_);
    --running_;
    cv_.notify_all();
  }).detach();
}

bool TrackingTaskRunner::wait_idle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lk(m_);
  return cv_.wait_for(lk, timeout, [&] { return running_ == 0; });
}

FakeAppHandle::FakeAppHandle(FakeAppHandleOptions options) {
  tasks_.run_inline = options.inline_tasks;
  if (options.main_window) windows.emplace("main", std::make_unique<FakeWindow>("main"));
}

void FakeAppHandle::emit(std::string_view event, const Json& payload) {
  std::lock_guard<std::mutex> lk(m_);
  events_.push_back(Event{std::string(event), payload});
  timeline_.push_back("event:" + std::string(event));
}

WindowPort* FakeAppHandle::window(std::string_view label) {
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.get();
}

Status FakeAppHandle::open_url(const std::string& url) {
  std::lock_guard<std::mutex> lk(m_);
  urls_.push_back(url);
  if (open_error) return Err(*open_error);
  return Ok();
}

void FakeAppHandle::request_exit(int code) {
  std::lock_guard<std::mutex> lk(m_);
  exit_codes_.push_back(code);
}

void FakeAppHandle::post_to_main(std::function<void()> fn) { fn(); }

std::vector<FakeAppHandle::Event> FakeAppHandle::events() const {
  std::lock_guard<std::mutex> lk(m_);
  return events_;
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
  return exit_codes_.back();
}

}  // namespace galvorue::testing
