// The one double of the shell's application handle and its windows: each records what the
// core asks of it and can be told to fail; tasks run on real threads or inline, as the
// test chooses.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/app_handle.h"
#include "util/panic.h"

namespace galvorue::testing {

// Runs each task on its own thread (or inline, when told to) and lets a test wait until all
// have ended, or join them. Going away, it joins every task but one that drops it.
class TrackingTaskRunner final : public TaskRunner {
 public:
  ~TrackingTaskRunner() override { join_all(); }
  void spawn(std::function<void()> task) override;
  // Waits until every spawned task has ended (or the timeout passes); true when all ended.
  bool wait_idle(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Joins every task's thread, also those spawned while it waits.
  void join_all();

  bool run_inline = false;

 private:
  // What the threads touch, so that a task that ends the runner does not outlive it.
  struct Count {
    std::mutex m;
    std::condition_variable cv;
    int running = 0;
  };
  std::shared_ptr<Count> count_ = std::make_shared<Count>();
  std::mutex threads_m_;
  std::vector<std::thread> threads_;
};

// Records each call by a short name ("show", "focus", "size 520x600", "min 360x220",
// "min none", "resizable", "fixed", "center", ...); a call whose first word is in
// `failures` fails with that text (after being recorded).
class FakeWindow final : public WindowPort {
 public:
  explicit FakeWindow(std::string label = "main") : label_(std::move(label)) {}
  std::string label() const override { return label_; }
  Status show() override { return step("show"); }
  Status hide() override { return step("hide"); }
  Status unminimize() override { return step("unminimize"); }
  Status set_focus() override { return step("focus"); }
  Status set_size(double w, double h) override { return step("size " + dims(w, h)); }
  Status set_min_size(std::optional<std::pair<double, double>> s) override {
    return step("min " + (s ? dims(s->first, s->second) : std::string("none")));
  }
  Status set_resizable(bool r) override { return step(r ? "resizable" : "fixed"); }
  Status center() override { return step("center"); }
  bool is_visible() const override { return visible_; }

  std::vector<std::string> calls;
  std::map<std::string, std::string> failures;
  bool visible_ = true;

 private:
  static std::string dims(double w, double h) {
    return std::to_string(static_cast<long long>(w)) + "x" + std::to_string(static_cast<long long>(h));
  }
  Status step(std::string call) {
    const std::string name = call.substr(0, call.find(' '));
    calls.push_back(std::move(call));
    if (auto it = failures.find(name); it != failures.end()) return Err(it->second);
    return Ok();
  }
  std::string label_;
};

struct FakeAppHandleOptions {
  bool inline_tasks = false;      // each task runs inside spawn(), so a reply is there when invoke returns
  bool main_window = false;       // starts with window "main"
  bool queue_main_posts = false;  // post_to_main queues for run_main_posts() instead of running at once
};

class FakeAppHandle final : public AppHandle {
 public:
  struct Event {
    std::string name;
    Json payload;
    bool operator==(const Event&) const = default;
  };

  explicit FakeAppHandle(FakeAppHandleOptions options = {});
  // Tasks end before what they report to goes away.
  ~FakeAppHandle() override { tasks_.join_all(); }

  void emit(std::string_view event, const Json& payload) override;
  WindowPort* window(std::string_view label) override;
  Status open_url(const std::string& url) override;
  void request_exit(int code) override;
  void post_to_main(std::function<void()> fn) override;
  TaskRunner& tasks() override { return tasks_; }
  std::string version() const override { return "0.1.1"; }
  std::optional<Rgba32Icon> default_window_icon() const override { return icon; }

  std::vector<Event> events() const;
  // The events as "<name> <compact JSON payload>" lines.
  std::vector<std::string> event_lines() const;
  // Runs what was posted to the main thread, in order (with queue_main_posts).
  void run_main_posts();
  // Events and replies in the order they happened, as "event:<name>" or "reply:<text>".
  std::vector<std::string> timeline() const;
  void note(std::string entry);
  std::vector<std::string> opened_urls() const;
  // Every exit asked for, in order; exit_code() is the last.
  std::vector<int> exit_codes() const;
  std::optional<int> exit_code() const;
  // Window "main"; the test must have one.
  FakeWindow& main_window() { return *windows.at("main"); }

  TrackingTaskRunner tasks_;
  std::map<std::string, std::unique_ptr<FakeWindow>, std::less<>> windows;
  std::optional<Rgba32Icon> icon = Rgba32Icon{32, 32, std::vector<uint8_t>(32 * 32 * 4, 0xff)};
  std::optional<std::string> open_error;  // open_url fails with it (after noting the URL)

 private:
  bool queue_main_posts_ = false;
  mutable std::mutex m_;
  std::deque<std::function<void()>> main_posts_;
  std::vector<Event> events_;
  std::vector<std::string> timeline_;
  std::vector<std::string> urls_;
  std::vector<int> exit_codes_;
};

}  // namespace galvorue::testing
