// The presence port under attack by a local process: slow senders, floods of idle
// connections and floods of header lines. Throughout, a probe asks for the health reply
// every 50 ms; its answers must keep coming, and the server's descriptors and the
// process's memory must stay flat. Each attack prints its figures.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// Part of the sanitizer runtime's allocator interface (gcc ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "foundation/backend_log.h"
#include "services/local_presence_server/presence_server.h"
#include "support/fakes.h"

namespace galvorue {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr size_t kCap = 64;
constexpr int kMinProbes = 10;

size_t open_fds() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Bytes the heap holds for live allocations. The sanitizer's allocator keeps freed blocks
// in quarantine (and so in RSS) for a while; its own count leaves them out.
size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

size_t rss_bytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The attacker runs in a process of its own: this process's descriptors and memory are
// then the server's (and the probe's) alone.
pid_t start_attacker(const char* mode, int port, std::chrono::seconds length) {
  std::string script = std::string(GALVORUE_SOURCE_DIR) +
                       "/tests/integration/services/local_presence_server/presence_attacker.py";
  std::string port_text = std::to_string(port), seconds = std::to_string(length.count());
  const char* argv[] = {"python3", script.c_str(), mode, port_text.c_str(), seconds.c_str(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "python3", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
    return -1;
  return pid;
}

// One health request on a fresh connection: true for a whole 200 reply.
bool probe_health(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      send_all(fd, "GET /galvorue-desktop/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")) {
    std::string reply;
    char buf[1024];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) reply.append(buf, static_cast<size_t>(n));
    ok = reply.starts_with("HTTP/1.1 200") && reply.ends_with(R"("version":"0.1.1"})");
  }
  close(fd);
  return ok;
}

struct Figures {
  int answered = 0;
  int failed = 0;
  std::chrono::microseconds median{0};
  std::chrono::microseconds worst{0};
  size_t peak_server_fds = 0;  // above the idle server's
  long rss_growth_kib = 0;     // the process's, at the end of the attack, over the start
  long heap_growth_kib = 0;    // live heap, likewise
  size_t server_fds_after = 0;
};

// Runs the attacker for `length` while probing the health reply and sampling descriptors.
Figures under_attack(int port, const char* mode, std::chrono::seconds length) {
  const size_t idle_fds = open_fds();
  const size_t rss_before = rss_bytes();
  const size_t heap_before = heap_in_use();
  pid_t attacker = start_attacker(mode, port, length);
  EXPECT_GT(attacker, 0);
  std::atomic<bool> stop{false};
  std::atomic<size_t> peak{0};
  std::thread sampler([&] {
    while (!stop) {
      size_t all = open_fds();
      // The probe's own socket is not the server's.
      size_t server = all > idle_fds + 1 ? all - idle_fds - 1 : 0;
      peak = std::max(peak.load(), server);
      std::this_thread::sleep_for(20ms);
    }
  });
  Figures f;
  std::vector<std::chrono::microseconds> latencies;
  auto end = Clock::now() + length - 200ms;
  std::this_thread::sleep_for(500ms);  // the attack is under way before the first probe
  // At least kMinProbes, however slowly a busy machine lets them run.
  while (Clock::now() < end || f.answered + f.failed < kMinProbes) {
    auto started = Clock::now();
    bool ok = probe_health(port);
    auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
    (ok ? f.answered : f.failed)++;
    if (ok) latencies.push_back(took);
    std::this_thread::sleep_for(50ms);
  }
  f.rss_growth_kib = (static_cast<long>(rss_bytes()) - static_cast<long>(rss_before)) / 1024;
  f.heap_growth_kib = (static_cast<long>(heap_in_use()) - static_cast<long>(heap_before)) / 1024;
  int status = 0;
  if (attacker > 0) waitpid(attacker, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the attacker failed";
  stop = true;
  sampler.join();
  f.peak_server_fds = peak;
  // The connections of the attack are gone once it ends.
  for (int i = 0; i < 500 && open_fds() > idle_fds; ++i) std::this_thread::sleep_for(20ms);
  f.server_fds_after = open_fds() - idle_fds;
  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty()) {
    f.median = latencies[latencies.size() / 2];
    f.worst = latencies.back();
  }
  return f;
}

void report(const char* attack, const Figures& f) {
  std::printf(
      "[presence under %s] health answered %d, failed %d, latency median %.1f ms, worst %.1f ms; "
      "server descriptors peak +%zu, after +%zu; RSS growth %ld KiB, live heap growth %ld KiB\n",
      attack, f.answered, f.failed, f.median.count() / 1000.0, f.worst.count() / 1000.0, f.peak_server_fds,
      f.server_fds_after, f.rss_growth_kib, f.heap_growth_kib);
}

void expect_health_kept(const Figures& f) {
  EXPECT_GE(f.answered, kMinProbes);  // of about 60 asked; a flood of SYNs may delay some by a retransmit
  EXPECT_LE(f.failed * 20, f.answered) << "more than one probe in twenty failed";
  EXPECT_LT(f.median, 1s);                  // a starved probe waits out its 2 s timeout
  EXPECT_LE(f.peak_server_fds, kCap + 70);  // the cap, plus connections being cut off
  EXPECT_LE(f.server_fds_after, 1u);
  // Up to the cap of connections, each with its fixed buffer: a few MiB at most.
  EXPECT_LT(f.heap_growth_kib, 16 * 1024);
}

class PresenceAbuse : public ::testing::Test {
 protected:
  void SetUp() override {
    set_backend_log_dir(dir_.path());
    ASSERT_TRUE(server_.bind(0));
    thread_ = std::thread([this] { server_.serve(); });
    for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(server_.is_running());
  }
  void TearDown() override {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return server_.port(); }

  testing::TempDir dir_;
  // A short deadline, so that the attacks show its effect within a test's seconds.
  LocalPresenceServer server_{"0.1.1", PresenceLimits{1000ms, kCap, 16 * 1024}};
  std::thread thread_;
};

// 40 slow senders, each trickling an endless head one byte every 100 ms.
TEST_F(PresenceAbuse, SlowSendersDoNotHoldTheHealthReply) {
  auto figures = under_attack(port(), "slow", 4s);
  report("slow senders", figures);
  expect_health_kept(figures);
}

// 2,000 connections opened and held idle; each one the server cuts off is opened again.
TEST_F(PresenceAbuse, AnIdleFloodNeitherStarvesNorHoldsDescriptors) {
  auto figures = under_attack(port(), "idle", 4s);
  report("an idle flood", figures);
  expect_health_kept(figures);
}

// Eight connections sending endless header lines as fast as the socket takes them.
TEST_F(PresenceAbuse, AHeaderFloodIsRefusedWithoutGrowingMemory) {
  auto figures = under_attack(port(), "headers", 4s);
  report("a header flood", figures);
  expect_health_kept(figures);
}

}  // namespace
}  // namespace galvorue
