// The presence server on a real loopback socket, checked byte by byte with a raw client.
#include "services/local_presence_server/presence_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/backend_log.h"
#include "support/fakes.h"
#include "support/needs.h"

namespace galvorue {
namespace {

using namespace std::chrono_literals;

// A server serving on its own thread for the length of a test.
class RunningServer {
 public:
  // Port 0 lets the kernel pick a free port, which port() then reports. serve() only starts when
  // bind succeeded, and the loop waits up to 500 × 10 ms = 5 s for is_running() so a test never
  // connects before the server accepts.
  explicit RunningServer(int port = 0, std::string version = "0.1.1") : server_(std::move(version)) {
    bound_ = server_.bind(port).has_value();
    if (!bound_) return;
    thread_ = std::thread([this] { server_.serve(); });
    for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(10ms);
  }
  // A server that never bound has no thread to stop. stop() must come before join(), since serve()
  // runs on that thread until it is told to stop.
  ~RunningServer() {
    if (!thread_.joinable()) return;
    server_.stop();
    thread_.join();
  }
  bool bound() const { return bound_; }
  int port() const { return server_.port(); }

 private:
  LocalPresenceServer server_;
  std::thread thread_;
  bool bound_ = false;
};

// Returns -1 when nothing accepts on the port. The 5 s receive timeout makes a stuck server end
// the caller's read loop instead of hanging the test.
int connect_loopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

struct RawReply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Compares header names case-insensitively and returns every occurrence, so a test can check
  // that a header appears exactly once and not merely that it appears.
  std::vector<std::string> values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : headers)
      if (strcasecmp(k.c_str(), std::string(name).c_str()) == 0) out.push_back(v);
    return out;
  }
};

// Sends the request bytes as they are and reads until the server closes.
RawReply raw_exchange(int port, const std::string& request) {
  RawReply reply;
  int fd = connect_loopback(port);
  if (fd < 0) return reply;
  (void)!write(fd, request.data(), request.size());
  std::string data;
  char buf[4096];
  ssize_t n;
  // Up to the end of the head and the body its Content-Length announces (or the close).
  size_t head_end = std::string::npos;
  // Stays npos until the head is complete; then it is the total byte count to wait for. Without it
  // the loop reads until the server closes or the 5 s timeout ends the read.
  size_t want = std::string::npos;
  while ((want == std::string::npos || data.size() < want) && (n = read(fd, buf, sizeof buf)) > 0) {
    data.append(buf, static_cast<size_t>(n));
    // The head is parsed only once, on the first read that contains the blank line ending it.
    if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
      // A reply to HEAD may announce a Content-Length but carries no body, so it must not be
      // waited for.
      bool head_only = request.rfind("HEAD ", 0) == 0;
      // The match is case-sensitive and must fall before head_end, so a match inside the body is
      // ignored. The value is parsed from 16 characters on, just past "Content-Length: "; stoul
      // stops at the CR.
      auto cl = data.find("Content-Length: ");
      if (head_only)
        want = head_end + 4;
      else if (cl != std::string::npos && cl < head_end)
        want = head_end + 4 + std::stoul(data.substr(cl + 16));
    }
  }
  // A reply without a complete head leaves status 0, which no test expects, so such a reply fails
  // the test's status check.
  close(fd);
  if (head_end == std::string::npos) return reply;
  std::istringstream head(data.substr(0, head_end));
  std::string line;
  std::getline(head, line);
  // In "HTTP/1.1 200 OK" the three characters from offset 9 are "200".
  if (line.size() > 12) reply.status = std::stoi(line.substr(9, 3));
  // Each header line is split at its first colon, and the value starts two characters later, past
  // the colon and one space.
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    reply.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  // The body is everything after the blank line, including any bytes that arrived in the same read
  // as the head.
  reply.body = data.substr(head_end + 4);
  return reply;
}

// Connection: close makes the server end the connection after its reply. Each header in extra must
// end in CRLF, and the final CRLF closes the head.
RawReply raw_get(int port, const std::string& method, const std::string& path,
                 const std::string& extra = "") {
  return raw_exchange(
      port, method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra + "\r\n");
}

// From here on, this process's listen() calls fail with `err`.
bool refuse_listen_calls(int err) {
  // The filter leaves every syscall alone unless the architecture is x86-64. There, listen returns
  // err as its errno and everything else is allowed. The errno is masked to SECCOMP_RET_DATA's
  // bits.
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_listen, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(err) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  // The kernel accepts a filter from an unprivileged process only after no_new_privs is set. The
  // filter lasts for the rest of the process, which is why callers install it in a forked child.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// A missing log file reads as no lines.
std::vector<std::string> log_lines() {
  std::ifstream in(backend_log_path());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Counts are only compared with other counts from this function, so any descriptor the iterator
// itself holds cancels out.
size_t open_fds() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class PresenceServer : public ::testing::Test {
 protected:
  // Each test logs into its own temp directory, so log_lines() sees only that test's lines.
  void SetUp() override { set_backend_log_dir(dir.path()); }
  testing::TempDir dir;
};

TEST_F(PresenceServer, HealthReplyBodyAndHeaders) {
  RunningServer server(0, "0.1.1");
  ASSERT_TRUE(server.bound());
  auto reply =
      raw_get(server.port(), "GET", "/galvorue-desktop/health", "Origin: https://app.example.org\r\n");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"ok":true,"product":"galvorue-desktop","version":"0.1.1"})");
  EXPECT_EQ(reply.values("Content-Type"), std::vector<std::string>{"application/json; charset=utf-8"});
  EXPECT_EQ(reply.values("Access-Control-Allow-Origin"), std::vector<std::string>{"*"});
  EXPECT_EQ(reply.values("Access-Control-Allow-Private-Network"), std::vector<std::string>{"true"});
  // With a wildcard origin the reply must not allow credentials at all.
  EXPECT_TRUE(reply.values("Access-Control-Allow-Credentials").empty());
}

TEST_F(PresenceServer, PingReplyIsTheTransparentGif) {
  RunningServer server;
  ASSERT_TRUE(server.bound());
  auto reply = raw_get(server.port(), "GET", "/galvorue-desktop/ping.gif");
  EXPECT_EQ(reply.status, 200);
  const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                               0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04,
                               0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
                               0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  // Compared byte for byte with the fixed table, including its length.
  EXPECT_EQ(reply.body, std::string(reinterpret_cast<const char*>(gif), sizeof gif));
  EXPECT_EQ(reply.values("Content-Type"), std::vector<std::string>{"image/gif"});
  EXPECT_EQ(reply.values("Cache-Control"), std::vector<std::string>{"no-store"});
  EXPECT_EQ(reply.values("Access-Control-Allow-Origin"), std::vector<std::string>{"*"});
  EXPECT_EQ(reply.values("Access-Control-Allow-Private-Network"), std::vector<std::string>{"true"});
}

TEST_F(PresenceServer, PreflightHeadAndOtherPaths) {
  RunningServer server;
  ASSERT_TRUE(server.bound());
  for (const char* path : {"/galvorue-desktop/health", "/galvorue-desktop/ping.gif"}) {
    SCOPED_TRACE(path);
    auto preflight = raw_get(server.port(), "OPTIONS", path,
                             "Origin: https://any.example.net\r\nAccess-Control-Request-Method: GET\r\n"
                             "Access-Control-Request-Private-Network: true\r\n"
                             "Access-Control-Request-Headers: x-probe\r\n");
    EXPECT_EQ(preflight.status, 200);
    EXPECT_EQ(preflight.values("Access-Control-Allow-Origin"), std::vector<std::string>{"*"});
    EXPECT_EQ(preflight.values("Access-Control-Allow-Methods"), std::vector<std::string>{"GET,HEAD,OPTIONS"});
    EXPECT_EQ(preflight.values("Access-Control-Allow-Private-Network"), std::vector<std::string>{"true"});
    EXPECT_EQ(preflight.values("Access-Control-Allow-Headers"), std::vector<std::string>{"*"});
    // The preflight carries no Max-Age, so the browser falls back to its own default.
    EXPECT_TRUE(preflight.values("Access-Control-Max-Age").empty());

    auto head = raw_get(server.port(), "HEAD", path);
    EXPECT_EQ(head.status, 200);
    // raw_exchange stops at the end of a HEAD head. An empty body shows that no body bytes came in
    // the same read.
    EXPECT_EQ(head.body, "");
  }
  auto without_pna = raw_get(server.port(), "OPTIONS", "/galvorue-desktop/health",
                             "Origin: https://a.example\r\nAccess-Control-Request-Method: GET\r\n");
  // The private-network allowance is only sent when the preflight asks for it.
  EXPECT_TRUE(without_pna.values("Access-Control-Allow-Private-Network").empty());

  auto missing = raw_get(server.port(), "GET", "/galvorue-desktop/other");
  EXPECT_EQ(missing.status, 404);
  // Even a 404 carries the wildcard origin, so a page can read the failure.
  EXPECT_EQ(missing.values("Access-Control-Allow-Origin"), std::vector<std::string>{"*"});
}

TEST_F(PresenceServer, LargeBodiesAreRefusedNotBuffered) {
  RunningServer server;
  ASSERT_TRUE(server.bound());
  // Announces 10485760 bytes (10 MiB) but sends only 4096, so a reply can arrive only if the
  // server decides on the head alone.
  std::string request =
      "POST /galvorue-desktop/health HTTP/1.1\r\nHost: x\r\nContent-Length: 10485760\r\n\r\n" +
      std::string(4096, 'a');
  // The head alone decides: 413 at once, the body never read.
  auto reply = raw_exchange(server.port(), request);
  EXPECT_EQ(reply.status, 413);
  EXPECT_EQ(reply.values("Access-Control-Allow-Origin").size(), 1u);
  // The refused request must not leave the server unable to answer the next one.
  EXPECT_EQ(raw_get(server.port(), "GET", "/galvorue-desktop/health").status, 200);
}

TEST_F(PresenceServer, LogsTheListeningLineAndListensOnLoopbackOnly) {
  RunningServer server;
  ASSERT_TRUE(server.bound());
  std::string port = std::to_string(server.port());
  EXPECT_EQ(log_lines(), std::vector<std::string>{"[GalvoRue] local presence HTTP: http://127.0.0.1:" + port +
                                                  "/galvorue-desktop/health and /galvorue-desktop/ping.gif"});
  char hex[8];
  // /proc/net/tcp prints ports as four uppercase hex digits, so 39417 becomes "99F9".
  std::snprintf(hex, sizeof hex, "%04X", server.port());
  std::ifstream tcp("/proc/net/tcp");
  std::string all((std::istreambuf_iterator<char>(tcp)), std::istreambuf_iterator<char>());
  // The listening socket must appear on the loopback address and on no wildcard address, in either
  // the IPv4 or the IPv6 table.
  EXPECT_NE(all.find(std::string("0100007F:") + hex + " 00000000:0000 0A"), std::string::npos);
  EXPECT_EQ(all.find(std::string("00000000:") + hex + " 00000000:0000 0A"), std::string::npos);
  std::ifstream tcp6("/proc/net/tcp6");
  std::string all6((std::istreambuf_iterator<char>(tcp6)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all6.find(std::string(":") + hex + " 00000000000000000000000000000000:0000 0A"),
            std::string::npos);
}

TEST_F(PresenceServer, AHeldPortFailsTheBindWithOneLogLine) {
  // Held by a plain socket, and by a second server (which must not share it through SO_REUSEPORT).
  int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  // SO_REUSEADDR on the holder does not let a second listener share the port, so the server's bind
  // must still fail.
  setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(holder, 4), 0);
  socklen_t len = sizeof addr;
  // The holder bound port 0, so getsockname reports the port the kernel chose.
  getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
  int held = ntohs(addr.sin_port);

  LocalPresenceServer second("0.1.1");
  auto bound = second.bind(held);
  ASSERT_FALSE(bound);
  close(holder);
  const std::string expected = "[GalvoRue] local presence HTTP: bind 127.0.0.1:" + std::to_string(held) +
                               " failed: Address already in use (another instance may already listen)";
  EXPECT_EQ(log_lines(), std::vector<std::string>{expected});

  // Clearing the log means the next lines are first's listening line and then third's failure,
  // which is why exactly two lines are expected.
  std::filesystem::remove(backend_log_path());
  RunningServer first;
  ASSERT_TRUE(first.bound());
  LocalPresenceServer third("0.1.1");
  EXPECT_FALSE(third.bind(first.port()));
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(
      lines[1].rfind(
          "[GalvoRue] local presence HTTP: bind 127.0.0.1:" + std::to_string(first.port()) + " failed: ", 0),
      0u);
  // The failed bind of a second server must leave the first one serving.
  EXPECT_EQ(raw_get(first.port(), "GET", "/galvorue-desktop/health").status, 200);
}

// In a child whose listen() calls the kernel refuses (a seccomp filter, which binds root
// too), binding succeeds and listening fails: the log names that step and its error.
TEST_F(PresenceServer, AFailedListenIsLoggedAndFailsTheBind) {
  // The filter cannot be removed once installed, so it goes into a child and the test process
  // keeps working listen calls.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit codes tell the parent what happened: 2 means the filter could not be installed, 1 means
    // bind failed some other way or not at all. _exit skips the test framework's exit handlers in
    // the child.
    if (!refuse_listen_calls(EACCES)) _exit(2);
    LocalPresenceServer server("0.1.1");
    auto bound = server.bind(0);
    _exit(!bound && bound.error() == "listen 127.0.0.1:0: " + std::system_category().message(EACCES) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "2: no seccomp filter; 1: the bind did not fail on listen";
  // The child inherited the log directory set in SetUp, so its log line is read here after it
  // exits.
  EXPECT_EQ(log_lines(),
            std::vector<std::string>{"[GalvoRue] local presence HTTP: listen 127.0.0.1:0 failed: " +
                                     std::system_category().message(EACCES) +
                                     " (another instance may already listen)"});
}

// The one case on the program's own port: a developer's machine may run the program, so
// there a taken port skips; under CI (the CI variable set) the port must be free.
TEST_F(PresenceServer, ProductionPortAnswersWhenFree) {
  RunningServer server(kPresencePort, "0.1.1");
  // Skips rather than fails when the port is taken; per the comment above, under CI it must be
  // free.
  GALVORUE_NEED(server.bound(), "127.0.0.1:39417 is in use on this machine");
  auto reply = raw_get(kPresencePort, "GET", "/galvorue-desktop/health");
  EXPECT_EQ(reply.body, R"({"ok":true,"product":"galvorue-desktop","version":"0.1.1"})");
  EXPECT_EQ(log_lines().at(0),
            "[GalvoRue] local presence HTTP: http://127.0.0.1:39417/galvorue-desktop/health and "
            "/galvorue-desktop/ping.gif");
}

// Bounded loopback load: 32 keep-alive clients, at most 16,000 requests or 10 s.
TEST_F(PresenceServer, BoundedLoadAnswersEveryRequestAndReleasesDescriptors) {
  // Taken before the server exists, so the final check shows that stopping the server closes every
  // descriptor it opened.
  size_t baseline = open_fds();
  {
    RunningServer server;
    ASSERT_TRUE(server.bound());
    size_t with_server = open_fds();
    std::atomic<int> ok{0}, bad{0};
    auto deadline = std::chrono::steady_clock::now() + 10s;
    std::vector<std::thread> clients;
    for (int t = 0; t < 32; ++t)
      clients.emplace_back([&, port = server.port()] {
        httplib::Client client("127.0.0.1", port);
        client.set_keep_alive(true);
        client.set_read_timeout(5, 0);
        for (int i = 0; i < 500 && std::chrono::steady_clock::now() < deadline; ++i) {
          auto res = client.Get(i % 2 ? "/galvorue-desktop/health" : "/galvorue-desktop/ping.gif");
          (res && res->status == 200 ? ok : bad)++;
        }
      });
    for (auto& c : clients) c.join();
    EXPECT_EQ(bad.load(), 0);
    // More than 1000 successes shows real load was applied even if the 10 s deadline cut the loop
    // short.
    EXPECT_GT(ok.load(), 1000);
    // Server-side connections close once the clients have gone.
    for (int i = 0; i < 500 && open_fds() > with_server; ++i) std::this_thread::sleep_for(20ms);
    // The clients were destroyed when their threads returned, so the wait above gives the server
    // up to 500 × 20 ms = 10 s to notice the closes.
    EXPECT_EQ(open_fds(), with_server);
  }
  EXPECT_EQ(open_fds(), baseline);
}

TEST_F(PresenceServer, StalledAndAbusiveClientsDoNotOutliveTheirConnections) {
  RunningServer server;
  ASSERT_TRUE(server.bound());
  int port = server.port();
  std::vector<int> stallers;
  // Each staller sends 18 bytes of an unfinished request line and then goes quiet, holding a
  // server connection open.
  for (int i = 0; i < 100; ++i) {
    int fd = connect_loopback(port);
    ASSERT_GE(fd, 0);
    (void)!write(fd, "GET /galvorue-desk", 18);
    stallers.push_back(fd);
  }
  std::this_thread::sleep_for(500ms);
  for (int fd : stallers) close(fd);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(raw_get(port, "GET", "/galvorue-desktop/health").status, 200);
  // An answer within 1 s after the stallers close shows that their connections did not hold up a
  // fresh client.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);

  // 1000 connections closed with nothing sent must not use up the server's capacity either.
  for (int i = 0; i < 1000; ++i) {
    int fd = connect_loopback(port);
    if (fd >= 0) close(fd);
  }
  auto huge = raw_get(port, "GET", "/galvorue-desktop/health?" + std::string(20 * 1024, 'a'));
  EXPECT_EQ(huge.status, 414);  // the request line does not fit the connection's buffer
  std::string many_headers;
  // 200 headers of over 100 bytes each make about 21 KB of head, well beyond what fits.
  for (int i = 0; i < 200; ++i)
    many_headers += "X-H" + std::to_string(i) + ": " + std::string(100, 'v') + "\r\n";
  auto crowded = raw_get(port, "GET", "/galvorue-desktop/health", many_headers);
  EXPECT_EQ(crowded.status, 431);  // nor do the headers
  // After the oversized requests the server still answers a normal one.
  EXPECT_EQ(raw_get(port, "GET", "/galvorue-desktop/health").status, 200);
}

}  // namespace
}  // namespace galvorue
