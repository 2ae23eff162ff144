// The real program's life: start-up lines, the close request, and no display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <thread>

#include "support/fakes.h"

// Xlib last: its macros (None, Bool, Status) clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace galvorue::testing {
namespace {

using namespace std::chrono_literals;

// Runs the real executable in a forked child whose stdout and stderr go to files under dir, so
// tests can read its output while it runs.
class Program {
 public:
  // Starts the executable with a home of its own; a null value unsets the variable.
  Program(const TempDir& dir, std::map<std::string, std::optional<std::string>> env)
      : out_(dir / "out.txt"), err_(dir / "err.txt") {
    // These are set after the caller's map is copied, so they always win; data, cache and
    // documents all stay inside the temporary directory.
    env["HOME"] = dir.path().string();
    env["XDG_DATA_HOME"] = (dir / "data").string();
    env["XDG_CACHE_HOME"] = (dir / "cache").string();
    env["XDG_DOCUMENTS_DIR"] = (dir / "docs").string();
    env["ASAN_OPTIONS"] = "detect_leaks=0";
    pid_ = fork();
    if (pid_ == 0) {
      // This runs only in the child, so the test process's own environment is left untouched.
      for (const auto& [name, value] : env)
        value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
      int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
          err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(err, 2);
      execl(GALVORUE_EXECUTABLE, GALVORUE_EXECUTABLE, static_cast<char*>(nullptr));
      // Reached only if execl fails; 127 marks a program that never started.
      _exit(127);
    }
  }
  ~Program() {
    // A program that was never reaped is killed and reaped, so no child outlives its test.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The exit code, or nullopt when the program is still running after the timeout.
  std::optional<int> wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // WNOHANG keeps the loop polling every 20 ms instead of blocking past the deadline.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        // A death by signal maps to 128 plus the signal number, for example SIGKILL (9) gives 137,
        // so it never reads as 0 or 101.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }
  bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      // The whole output file is read again on every poll.
      if (out().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  std::string out() const { return read_text(out_); }
  std::string err() const { return read_text(err_); }
  pid_t pid() const { return pid_; }

 private:
  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
  bool exited_ = false;
};

// The process's window titled "GalvoRue" (GDK also gives its hidden group leader the pid).
Window window_of(Display* display, pid_t pid) {
  // With only_if_exists True, the atom is None when no client has set _NET_WM_PID, and then no
  // window can match.
  Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  if (pid_atom == None) return 0;
  Window root_return, parent, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  // Only direct children of the root window are searched.
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    // Asks for one item of the pid property; Xlib returns format-32 data as an array of long,
    // hence the cast below.
    if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data) == Success &&
        data) {
      // Both the pid and the title must match, which excludes the hidden group leader that carries
      // the same pid.
      if (items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
          if (std::string_view(name) == "GalvoRue") found = children[i];
          XFree(name);
        }
      }
      XFree(data);
    }
  }
  if (children) XFree(children);
  return found;
}

// What a window manager sends when the user clicks the close button.
void send_close_request(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // The first data word names the protocol being invoked, WM_DELETE_WINDOW; the second carries the
  // timestamp.
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // Sent straight to the window with no event mask, so it goes to the client that created the
  // window.
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

TEST(Executable, WithoutADisplayEndsWithTheRunFailurePanic) {
  TempDir dir;
  Program program(dir, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
  // 101 is the exit code expected after the run-failure panic.
  EXPECT_EQ(program.wait(30s), 101);
  EXPECT_NE(program.err().find("[GalvoRue][PANIC] "), std::string::npos) << program.err();
  EXPECT_NE(program.err().find("Failed to run the application"), std::string::npos) << program.err();
  // The recordings line comes before anything needs a display, while "Application starting" is
  // never reached.
  EXPECT_NE(program.out().find("Recordings will be saved to"), std::string::npos);
  EXPECT_EQ(program.out().find("Application starting"), std::string::npos);
  // The panic also lands in the backend log under XDG_DATA_HOME.
  EXPECT_NE(read_text(dir / "data" / "GalvoRue" / "Logs" / "backend.log").find("][PANIC] "),
            std::string::npos);
}

TEST(Executable, StartsAndExitsWithZeroOnCloseRequest) {
  TempDir dir;
  Program program(dir, {{"DISPLAY", std::string(getenv("DISPLAY"))}, {"WAYLAND_DISPLAY", std::nullopt}});
  ASSERT_TRUE(program.wait_for_output("[GalvoRue] Application ready", 30s)) << program.out() << program.err();
  const std::string out = program.out();
  const auto saved = out.find("Recordings will be saved to"),
             starting = out.find("[GalvoRue] Application starting...");
  // The recordings line must precede "Application starting", which must precede "Application
  // ready".
  EXPECT_LT(saved, starting);
  EXPECT_LT(starting, out.find("[GalvoRue] Application ready"));

  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  Window window = 0;
  // Tries up to 200 times, 50 ms apart, about 10 seconds, because the window may appear after the
  // ready line.
  for (int i = 0; i < 200 && !window; ++i, std::this_thread::sleep_for(50ms))
    window = window_of(display, program.pid());
  ASSERT_NE(window, 0u);
  EXPECT_EQ(program.wait(500ms), std::nullopt);  // still running
  send_close_request(display, window);
  EXPECT_EQ(program.wait(20s), 0) << program.err();
  XCloseDisplay(display);
}

TEST(Executable, TerminationSignalsEndItTheOrderlyWay) {
  // Each signal gets a fresh directory and program, and each must end with exit code 0 rather than
  // 128 plus the signal.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    TempDir dir;
    Program program(dir, {{"DISPLAY", std::string(getenv("DISPLAY"))}, {"WAYLAND_DISPLAY", std::nullopt}});
    ASSERT_TRUE(program.wait_for_output("[GalvoRue] Application ready", 30s))
        << program.out() << program.err();
    ::kill(program.pid(), sig);
    EXPECT_EQ(program.wait(20s), 0) << "signal " << sig << ": " << program.err();
  }
}

}  // namespace
}  // namespace galvorue::testing
