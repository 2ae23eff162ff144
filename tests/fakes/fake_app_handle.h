// An AppHandle that records what the core asks of the shell; tasks run on real threads
// or inline, as the test chooses.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/app_handle.h"
#include "util/panic.h"
#include <thread>

namespace galvorue::testing {

// Runs each task on its own thread and lets a test wait until all have ended.
class TrackingTaskRunner final : public TaskRunner {
 public:
  void spawn(std::function<void()> task) override;
  // Waits until every spawned task has ended (or the timeout passes); true when all ended.
  bool wait_idle(std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int running_ = 0;
};

class FakeWindow final : public WindowPort {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  std::string label() const override { return label_; }
  Status show() override { return record("show"); }
  Status hide() override { return record("hide"); }
  Status unminimize() override { return record("unminimize"); }
  Status set_focus() override { return record("set_focus"); }
  Status set_size(double w, double h) override { return record("set_size " + num(w) + "x" + num(h)); }
  Status set_min_size(std::optional<std::pair<double, double>> s) override {
    return record(s ? "set_min_size " + num(s->first) + "x" + num(s->second) : "set_min_size none");
  }
  Status set_resizable(bool r) override { return record(std::string("set_resizable ") + (r ? "true" : "false")); }
  Status center() override { return record("center"); }
  bool is_visible() const override { return visible_; }

  std::vector<std::string> calls;
  bool visible_ = true;

 private:
  static std::string num(double v) { return std::to_string(static_cast<long long>(v)); }
  Status record(std::string call) {
    calls.push_back(std::move(call));
    return Ok();
  }
  std::string label_;
};

class FakeAppHandle final : public AppHandle {
 public:
  struct Event {
    std::string name;
    Json payload;
  };

  void emit(std::string_view event, const Json& payload) override;
  WindowPort* window(std::string_view label) override;
  Status open_url(const std::string& url) override;
  void request_exit(int code) override;
  void post_to_main(std::function<void()> fn) override;
  TaskRunner& tasks() override { return tasks_; }
  std::string version() const override { return "0.1.1"; }
  std::optional<Rgba32Icon> default_window_icon() const override { return icon; }

  std::vector<Event> events() const;
  // Events and replies in the order they happened, as "event:<name>" or "reply:<text>".
  std::vector<std::string> timeline() const;
  void note(std::string entry);
  std::vector<std::string> opened_urls() const;
  std::optional<int> exit_code() const;

  TrackingTaskRunner tasks_;
  std::map<std::string, std::unique_ptr<FakeWindow>, std::less<>> windows;
  std::optional<Rgba32Icon> icon = Rgba32Icon{32, 32, std::vector<uint8_t>(32 * 32 * 4, 0xff)};
  std::optional<std::string> open_error;  // open_url fails with it (after noting the URL)

 private:
  mutable std::mutex m_;
  std::vector<Event> events_;
  std::vector<std::string> timeline_;
  std::vector<std::string> urls_;
  std::optional<int> exit_code_;
};

}  // namespace galvorue::testing
