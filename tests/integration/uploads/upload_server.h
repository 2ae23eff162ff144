// Starts upload_server.py (beside this file) on a free loopback port for one test and
// stops it at the end.
#pragma once

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "util/json.h"

namespace galvorue::testing {

class UploadServer {
 public:
  UploadServer() {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      // The server dies with the test process and never holds the test's output open.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      std::string script = std::string(GALVORUE_SOURCE_DIR) + "/tests/integration/uploads/upload_server.py";
      ::execlp("python3", "python3", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    port_ = read_port(out[0]);
    ::close(out[0]);
  }
  ~UploadServer() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  UploadServer(const UploadServer&) = delete;
  UploadServer& operator=(const UploadServer&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void script(const Json& behaviours) {
    httplib::Client c("127.0.0.1", port_);
    auto r = c.Post("/__script", to_compact(behaviours), "application/json");
    if (!r || r->status != 200) throw std::runtime_error("scripting the upload server failed");
  }
  // Forgets the script and the recorded requests.
  void reset() {
    httplib::Client c("127.0.0.1", port_);
    auto r = c.Post("/__reset", "", "application/json");
    if (!r || r->status != 200) throw std::runtime_error("resetting the upload server failed");
  }
  Json requests() {
    httplib::Client c("127.0.0.1", port_);
    auto r = c.Get("/__requests");
    if (!r || r->status != 200) throw std::runtime_error("reading the upload server's requests failed");
    return Json::parse(r->body);
  }

 private:
  static int read_port(int fd) {
    std::string line;
    char c;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
    if (line.rfind("PORT ", 0) != 0) throw std::runtime_error("upload server did not start: " + line);
    return std::stoi(line.substr(5));
  }
  pid_t pid_ = -1;
  int port_ = 0;
};

// A loopback port with no listener: connections to it are refused.
inline int closed_port() {
  httplib::Server probe;
  int port = probe.bind_to_any_port("127.0.0.1");
  return port;  // the server's socket closes with it
}

}  // namespace galvorue::testing
