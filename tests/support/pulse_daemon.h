// A private PulseAudio daemon for one test suite: its own runtime folder and socket, a
// null sink as the speakers (its monitor is the system audio) and a remapped monitor of a
// second null sink as the microphone. Stopped by its process id.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/needs.h"

extern char** environ;

namespace galvorue::testing::pulse {

// Runs a command (no shell) with a time limit; its standard output, or none when it failed.
inline std::optional<std::string> run_command(const std::vector<std::string>& argv,
                                              std::chrono::milliseconds limit = std::chrono::seconds(10),
                                              int* exit_code = nullptr) {
  auto out = std::filesystem::temp_directory_path() /
             ("galvorue-cmd-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  int status = 0;
  auto end = std::chrono::steady_clock::now() + limit;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      std::filesystem::remove(out);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(out);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (exit_code) *exit_code = code;
  if (!exit_code && code != 0) return std::nullopt;
  return text;
}

inline bool have_program(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"})
    if (::access((std::string(dir) + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

// For a test that needs a program (see GALVORUE_NEED).
#define GALVORUE_NEED_PROGRAM(name) \
  GALVORUE_NEED(::galvorue::testing::pulse::have_program(name), (name) << " is not installed")

class PulseDaemon {
 public:
  PulseDaemon() {
    char templ[] = "/tmp/galvorue-pulse-XXXXXX";
    dir_ = ::mkdtemp(templ);
    socket_ = dir_ / "pa.sock";
    std::ofstream script(dir_ / "test.pa");
    script
        << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket_.string() << "\n"
        << "load-module module-null-sink sink_name=spk rate=48000 channels=2 format=float32le\n"
        << "set-default-sink spk\n"
        << "load-module module-null-sink sink_name=micfeed rate=44100 channels=1 format=s16le\n"
        << "load-module module-remap-source master=micfeed.monitor source_name=mic format=s16le rate=44100 "
           "channels=1 source_properties=device.description=Test_Mic\n"
        << "set-default-source mic\n";
  }
  ~PulseDaemon() { stop(); }
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;

  // Starts the daemon and points this process's clients at it. False when it did not come up.
  bool start() {
    std::vector<std::string> env_text = {"XDG_RUNTIME_DIR=" + dir_.string(), "HOME=" + dir_.string(),
                                         "PULSE_RUNTIME_PATH=" + dir_.string(), "PATH=/usr/bin:/bin"};
    // Under `timeout`, so that a test run that dies without cleaning up leaves no daemon for long.
    std::vector<std::string> argv = {"timeout",
                                     "300",
                                     "pulseaudio",
                                     "-n",
                                     "-F",
                                     (dir_ / "test.pa").string(),
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--use-pid-file=no",
                                     "--system=false",
                                     "--disallow-exit",
                                     "--log-target=file:" + (dir_ / "pa.log").string()};
    std::vector<char*> args, env;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    // The daemon must not hold the test's output open: a reader of that pipe would wait for it.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    int rc = posix_spawnp(&pid_, "timeout", &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      pid_ = 0;
      return false;
    }
    ::setenv("PULSE_SERVER", ("unix:" + socket_.string()).c_str(), 1);
    ::setenv("PULSE_RUNTIME_PATH", dir_.c_str(), 1);
    for (int i = 0; i < 100; ++i) {
      if (pactl({"info"})) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Stops the daemon itself, not its time-limit wrapper: it still takes connections but
  // answers nothing, as a hung sound server does, until thaw(). stop() thaws it first.
  bool freeze() {
    frozen_pid_ = child_of(pid_);
    if (frozen_pid_ > 0 && ::kill(frozen_pid_, SIGSTOP) == 0) return true;
    frozen_pid_ = 0;
    return false;
  }
  void thaw() {
    if (frozen_pid_ > 0) ::kill(frozen_pid_, SIGCONT);
    frozen_pid_ = 0;
  }

  // Ends the server at once, as a crash would, but keeps its folder: start() brings it back
  // on the same socket, without the modules loaded since.
  void kill_server() {
    thaw();
    if (pid_ <= 0) return;
    if (pid_t server = child_of(pid_); server > 0) ::kill(server, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
  }

  void stop() {
    thaw();
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
      pid_ = 0;
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  std::optional<std::string> pactl(std::vector<std::string> args) const {
    args.insert(args.begin(), {"pactl", "--server=unix:" + socket_.string()});
    return run_command(args, std::chrono::seconds(5));
  }

  // Loads a module; its index, to unload it later.
  std::optional<std::string> load(const std::string& module_and_args) const {
    std::vector<std::string> args = {"load-module"};
    std::string word;
    for (char c : module_and_args + " ") {
      if (c == ' ' && !word.empty()) {
        args.push_back(word);
        word.clear();
      } else if (c != ' ') {
        word.push_back(c);
      }
    }
    auto out = pactl(args);
    if (!out) return std::nullopt;
    while (!out->empty() && (out->back() == '\n' || out->back() == ' ')) out->pop_back();
    return out;
  }

  const std::filesystem::path& dir() const { return dir_; }

 private:
  // The first process whose parent is `parent`, from /proc; 0 when there is none.
  static pid_t child_of(pid_t parent) {
    if (parent <= 0) return 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string pid = entry.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      // A process that ends between the listing and the read fails the read (ESRCH). Read
      // through the stream, which turns that into a failed stream, not an exception, as
      // reading its buffer directly would: the process is simply gone.
      std::ifstream in(entry.path() / "stat");
      std::string stat;
      if (!std::getline(in, stat)) continue;
      auto name_end = stat.rfind(')');
      if (name_end == std::string::npos) continue;
      char state = 0;
      int ppid = 0;
      if (std::sscanf(stat.c_str() + name_end + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
        return static_cast<pid_t>(std::stoi(pid));
    }
    return 0;
  }

  std::filesystem::path dir_;
  std::filesystem::path socket_;
  pid_t pid_ = 0;
  pid_t frozen_pid_ = 0;
};

}  // namespace galvorue::testing::pulse
