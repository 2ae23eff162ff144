// The real executable, started with arguments and variables of the test's choosing; its
// output goes to files the test reads. Killed by its pid when the test ends.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fakes.h"

namespace galvorue::testing {

class RunningProgram {
 public:
  // A null value unsets the variable; everything else is inherited.
  RunningProgram(const std::filesystem::path& output_dir, std::vector<std::string> args,
                 const std::map<std::string, std::optional<std::string>>& env)
      : out_(output_dir / "out.txt"), err_(output_dir / "err.txt") {
    std::filesystem::create_directories(output_dir);
    args.insert(args.begin(), GALVORUE_EXECUTABLE);
    pid_ = fork();
    if (pid_ == 0) {
      for (const auto& [name, value] : env)
        value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
      int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  ~RunningProgram() {
    if (pid_ > 0 && !code_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The exit code once it has ended (128 + signal for a signal), without waiting.
  std::optional<int> poll() {
    int status = 0;
    if (!code_ && waitpid(pid_, &status, WNOHANG) == pid_)
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return code_;
  }
  std::optional<int> wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!poll() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return code_;
  }
  bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (out().find(text) != std::string::npos) return true;
      if (poll()) return out().find(text) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string out() const { return std::filesystem::exists(out_) ? read_text(out_) : ""; }
  std::string err() const { return std::filesystem::exists(err_) ? read_text(err_) : ""; }
  pid_t pid() const { return pid_; }

 private:
  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
  std::optional<int> code_;
};

// Variables that give the program a home of its own below `dir` (its data, settings, cache
// and a private runtime folder, which must be the owner's alone); `extra` adds or overrides.
inline std::map<std::string, std::optional<std::string>> private_home_env(
    const std::filesystem::path& dir, std::map<std::string, std::optional<std::string>> extra = {}) {
  std::filesystem::create_directories(dir / "run");
  std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
  std::map<std::string, std::optional<std::string>> env = {{"HOME", dir.string()},
                                                           {"XDG_DATA_HOME", (dir / "data").string()},
                                                           {"XDG_CONFIG_HOME", (dir / "config").string()},
                                                           {"XDG_CACHE_HOME", (dir / "cache").string()},
                                                           {"XDG_RUNTIME_DIR", (dir / "run").string()},
                                                           {"ASAN_OPTIONS", "detect_leaks=0"}};
  for (auto& [name, value] : extra) env[name] = std::move(value);
  return env;
}

}  // namespace galvorue::testing
