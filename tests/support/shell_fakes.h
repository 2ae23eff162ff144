// Doubles of the shell's ports: a window that records what was asked of it and can be
// told to fail, and an application handle that records events and URLs.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/app_handle.h"
#include "util/tasks.h"

namespace galvorue::testing {

// Every call goes through step(), which logs the full call text and fails with the text that
// failures holds for the call's first word.
class ScriptedWindow final : public WindowPort {
 public:
  std::string label() const override { return "main"; }
  Status show() override { return step("show"); }
  Status hide() override { return step("hide"); }
  Status unminimize() override { return step("unminimize"); }
  Status set_focus() override { return step("focus"); }
  // Sizes are truncated to whole numbers: set_size(800.7, 600) logs "size 800x600".
  Status set_size(double w, double h) override { return step("size " + dims(w, h)); }
  Status set_min_size(std::optional<std::pair<double, double>> s) override {
    return step("min " + (s ? dims(s->first, s->second) : std::string("none")));
  }
  // The step name is "resizable" or "fixed", so a failure keyed "fixed" fails only
  // set_resizable(false).
  Status set_resizable(bool r) override { return step(r ? "resizable" : "fixed"); }
  Status center() override { return step("center"); }
  bool is_visible() const override { return true; }

  // Steps are named by their first word ("show", "size", "min", "center", ...).
  std::map<std::string, std::string> failures;
  std::vector<std::string> calls;

 private:
  static std::string dims(double w, double h) {
    return std::to_string(static_cast<int>(w)) + "x" + std::to_string(static_cast<int>(h));
  }
  Status step(std::string call) {
    const std::string name = call.substr(0, call.find(' '));
    calls.push_back(std::move(call));
    if (auto it = failures.find(name); it != failures.end()) return Err(it->second);
    return Ok();
  }
};

// Runs each task on the caller's thread before spawn returns, so a test sees its effects at once.
class InlineTasks final : public TaskRunner {
 public:
  void spawn(std::function<void()> task) override { task(); }
};

class RecordingAppHandle final : public AppHandle {
 public:
  // Only emit() and recorded_events() take the lock; the other logs are left unlocked.
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard<std::mutex> lk(m_);
    events.emplace_back(std::string(event), payload);
  }
  // Gives main_window only for the label "main" and while has_window is true.
  WindowPort* window(std::string_view label) override {
    return has_window && label == "main" ? &main_window : nullptr;
  }
  // The URL is logged even when opening fails.
  Status open_url(const std::string& url) override {
    opened.push_back(url);
    if (open_error) return Err(*open_error);
    return Ok();
  }
  void request_exit(int code) override { exit_codes.push_back(code); }
  // Runs at once on the calling thread rather than being queued.
  void post_to_main(std::function<void()> fn) override { fn(); }
  TaskRunner& tasks() override { return tasks_; }
  std::string version() const override { return "0.1.1"; }
  std::optional<Rgba32Icon> default_window_icon() const override { return std::nullopt; }

  std::vector<std::pair<std::string, Json>> recorded_events() const {
    std::lock_guard<std::mutex> lk(m_);
    return events;
  }

  ScriptedWindow main_window;
  bool has_window = true;
  std::optional<std::string> open_error;
  std::vector<std::string> opened;
  std::vector<int> exit_codes;
  std::vector<std::pair<std::string, Json>> events;

 private:
  mutable std::mutex m_;
  InlineTasks tasks_;
};

}  // namespace galvorue::testing
