// Test doubles shared by the suites.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "util/clock.h"
#include "util/console.h"

namespace galvorue::testing {

// Collects console lines instead of writing them; installs itself for its lifetime.
class CapturingConsole final : public Console {
 public:
  CapturingConsole() : scope_(*this) {}
  void out(std::string_view line) override {
    std::lock_guard<std::mutex> lk(m_);
    out_.emplace_back(line);
    all_.push_back("out: " + std::string(line));
  }
  void err(std::string_view line) override {
    std::lock_guard<std::mutex> lk(m_);
    err_.emplace_back(line);
    all_.push_back("err: " + std::string(line));
  }
  std::vector<std::string> out_lines() const {
    std::lock_guard<std::mutex> lk(m_);
    return out_;
  }
  std::vector<std::string> err_lines() const {
    std::lock_guard<std::mutex> lk(m_);
    return err_;
  }
  // Both streams in order, each line prefixed "out: " or "err: ".
  std::vector<std::string> all_lines() const {
    std::lock_guard<std::mutex> lk(m_);
    return all_;
  }

 private:
  mutable std::mutex m_;
  std::vector<std::string> out_, err_, all_;
  ScopedConsole scope_;
};

// A clock that moves only when told to; sleeping moves it too, then runs on_sleep (a test's
// script of what happens while the sleeper waits).
class FakeClock final : public Clock {
 public:
  explicit FakeClock(int64_t wall_ms = 1'700'000'000'000) : wall_ms_(wall_ms) {}
  int64_t now_ms() const override {
    std::lock_guard<std::mutex> lk(m_);
    return wall_ms_ < 0 ? 0 : wall_ms_;
  }
  Monotonic monotonic() const override {
    std::lock_guard<std::mutex> lk(m_);
    return Monotonic(mono_);
  }
  std::string local_format(const char* pattern) const override {
    std::lock_guard<std::mutex> lk(m_);
    return format_local_time(wall_ms_ / 1000, pattern);
  }
  void sleep_for(std::chrono::nanoseconds d) const override {
    advance(d);
    if (on_sleep) on_sleep();
  }
  void advance(std::chrono::nanoseconds d) const {
    std::lock_guard<std::mutex> lk(m_);
    mono_ += d;
    wall_ms_ += std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  }
  void set_wall_ms(int64_t ms) {
    std::lock_guard<std::mutex> lk(m_);
    wall_ms_ = ms;
  }
  // Monotonic time since the clock was made.
  std::chrono::nanoseconds elapsed() const {
    std::lock_guard<std::mutex> lk(m_);
    return mono_ - kStart;
  }

  std::function<void()> on_sleep;

 private:
  static constexpr std::chrono::nanoseconds kStart = std::chrono::seconds(1000);
  mutable std::mutex m_;
  mutable int64_t wall_ms_;
  mutable std::chrono::nanoseconds mono_{kStart};
};

// A fresh folder under the system temp folder, removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, std::string_view text);
unsigned file_mode(const std::filesystem::path& path);

}  // namespace galvorue::testing
