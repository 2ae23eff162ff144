// The single-instance channel between two objects of this process, as two launches of
// the program use it: the lock decides the primary, the socket carries the later launch.
#include "foundation/single_instance.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <atomic>
#include <fstream>
#include <future>

#include "foundation/backend_log.h"
#include "shell_harness.h"
#include "support/fakes.h"
#include "util/owned_fd.h"

namespace galvorue::testing {
namespace {

using namespace std::chrono_literals;

class SingleInstanceChannel : public ::testing::Test {
 protected:
  SingleInstanceChannel() { set_backend_log_dir(dir / "data"); }

  // A later launch on a thread of its own, while this thread runs the primary's loop.
  Result<InstanceRole> launch_later(const LaunchRequest& request) {
    auto later = std::async(std::launch::async,
                            [&] { return make_unix_single_instance(runtime)->claim_or_forward(request); });
    EXPECT_TRUE(spin_until([&] { return later.wait_for(0s) == std::future_status::ready; }, 10s));
    return later.get();
  }
  std::unique_ptr<SingleInstance> primary() {
    auto instance = make_unix_single_instance(runtime);
    auto role = instance->claim_or_forward({{"/bin/galvorue"}, "/"});
    EXPECT_TRUE(role && *role == InstanceRole::kPrimary);
    instance->serve([this](LaunchRequest r) { received.push_back(std::move(r)); });
    return instance;
  }
  // Connects like a later launch and sends raw bytes; true when the primary acknowledged.
  bool send_raw(const std::string& bytes) {
    auto reply = std::async(std::launch::async, [&] {
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strcpy(address.sun_path, (runtime / "instance.sock").c_str());
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return std::string("no connect");
      for (size_t sent = 0; sent < bytes.size();) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
      }
      ::shutdown(fd, SHUT_WR);
      char ack[8] = {};
      ssize_t n = ::recv(fd, ack, sizeof(ack), 0);
      ::close(fd);
      return n > 0 ? std::string(ack, size_t(n)) : std::string();
    });
    EXPECT_TRUE(spin_until([&] { return reply.wait_for(0s) == std::future_status::ready; }, 15s));
    return reply.get() == "ok\n";
  }
  std::string backend_log() const {
    return std::filesystem::exists(backend_log_path()) ? read_text(backend_log_path()) : "";
  }

  TempDir dir;
  std::filesystem::path runtime = dir / "run" / "galvorue";
  std::vector<LaunchRequest> received;
};

TEST_F(SingleInstanceChannel, TheFirstIsPrimaryAndALaterLaunchHandsOverItsArgumentsAndFolder) {
  auto first = primary();
  const LaunchRequest later{{"/bin/galvorue", "galvorue://auth/callback?token=s3cret"}, "/home/ann/notes"};
  auto role = launch_later(later);
  ASSERT_TRUE(role) << role.error();
  EXPECT_EQ(*role, InstanceRole::kForwarded);
  ASSERT_TRUE(spin_until([&] { return received.size() == 1; }, 5s));
  EXPECT_EQ(received[0].args, later.args);
  EXPECT_EQ(received[0].cwd, later.cwd);
  struct stat st {};
  ASSERT_EQ(::stat(runtime.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(backend_log().find("s3cret"), std::string::npos);
}

TEST_F(SingleInstanceChannel, AStaleSocketOrAGonePrimaryLeavesTheNextLaunchPrimary) {
  {
    auto first = primary();  // leaves its socket file behind, as a killed primary does
  }
  ASSERT_TRUE(std::filesystem::exists(runtime / "instance.sock"));
  auto second = primary();
  auto role = launch_later({{"/bin/galvorue", "galvorue://x"}, "/"});
  ASSERT_TRUE(role) << role.error();
  EXPECT_EQ(*role, InstanceRole::kForwarded);
  EXPECT_TRUE(spin_until([&] { return received.size() == 1; }, 5s));
}

TEST_F(SingleInstanceChannel, MalformedAndOversizedMessagesAreIgnoredWithAWarning) {
  auto first = primary();
  EXPECT_FALSE(send_raw("{\"args\":\"galvorue://secret-token\"}\n"));
  EXPECT_FALSE(send_raw("not json at all\n"));
  EXPECT_FALSE(send_raw(std::string(kMaxLaunchMessageBytes + 10, 'x')));
  EXPECT_FALSE(send_raw("{\"args\":[\"/bin/g\"],\"cwd\":\"/\"}"));  // no line end before the peer leaves
  // Every message has been dealt with once both warnings are in the log.
  EXPECT_TRUE(spin_until(
      [&] {
        const std::string log = backend_log();
        return log.find("][WARN] Ignored a malformed message") != std::string::npos &&
               log.find("][WARN] Ignored a second launch whose message is larger") != std::string::npos;
      },
      10s));
  EXPECT_TRUE(received.empty());
  const std::string log = backend_log();
  EXPECT_NE(log.find("][WARN] Ignored a malformed message from a second launch"), std::string::npos) << log;
  EXPECT_NE(log.find("][WARN] Ignored a second launch whose message is larger than 1 MiB"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("secret-token"), std::string::npos);
  // The channel still works afterwards.
  EXPECT_TRUE(send_raw("{\"args\":[\"/bin/g\",\"galvorue://y\"],\"cwd\":\"/\"}\n"));
  ASSERT_TRUE(spin_until([&] { return received.size() == 1; }, 5s));
  EXPECT_EQ(received[0].args[1], "galvorue://y");
}

// The bytes this process holds allocated now (the allocator's count, not pages touched:
// the sanitizers keep freed memory for a while).
size_t live_heap_bytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

int open_descriptors() {
  return int(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                           std::filesystem::directory_iterator()));
}

// The resident memory of this process, in MiB.
long resident_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6)) / 1024;
  return -1;
}

OwnedFd connect_to(const std::filesystem::path& socket_path, bool blocking) {
  OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path.c_str());
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return OwnedFd();
  return fd;
}

TEST_F(SingleInstanceChannel, IdlePeersBeyondTheCapWaitAndALaunchStillGetsThroughOnceOnesAreDone) {
  auto first = primary();
  const int before = open_descriptors();
  std::vector<OwnedFd> idle;
  auto connected = [&] {
    OwnedFd fd = connect_to(runtime / "instance.sock", false);
    if (fd.get() < 0) return false;  // a full backlog: the loop takes one, then again
    idle.push_back(std::move(fd));
    return true;
  };
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(spin_until(connected, 5s));  // 16 taken, the rest wait
  // This process holds the 20 client ends; whatever else the primary took.
  EXPECT_TRUE(spin_until([&] { return open_descriptors() == before + 20 + 16; }, 5s));
  spin_for(200ms);
  EXPECT_EQ(open_descriptors(), before + 20 + 16);

  auto later = std::async(std::launch::async, [&] {
    return make_unix_single_instance(runtime)->claim_or_forward({{"/bin/g", "galvorue://waited"}, "/"});
  });
  spin_for(200ms);
  EXPECT_TRUE(received.empty());  // still waiting behind the idle peers
  idle.clear();
  ASSERT_TRUE(spin_until([&] { return later.wait_for(0s) == std::future_status::ready; }, 10s));
  auto role = later.get();
  ASSERT_TRUE(role) << role.error();
  EXPECT_EQ(*role, InstanceRole::kForwarded);
  ASSERT_TRUE(spin_until([&] { return received.size() == 1; }, 5s));
  EXPECT_EQ(received[0].args[1], "galvorue://waited");
}

// 1,000 peers in another process, each sending a full-size message without its line end:
// the primary's descriptors and the memory it holds stay within what the cap allows.
TEST_F(SingleInstanceChannel, AFloodOfLargeMessagesKeepsDescriptorsAndMemoryBounded) {
  constexpr int kPeers = 1000;
  constexpr int kAtOnce = 64;
  auto first = primary();
  const std::filesystem::path socket_path = runtime / "instance.sock";
  // Everything the sending process needs exists before the fork: it must not allocate.
  const std::string message(kMaxLaunchMessageBytes, 'x');
  const int fds_before = open_descriptors();
  const size_t heap_before = live_heap_bytes();
  const long rss_before = resident_mib();
  pid_t child = ::fork();
  if (child == 0) {
    int fds[kAtOnce];
    size_t sent[kAtOnce];
    pollfd polls[kAtOnce];
    int open = 0, started = 0, done = 0;
    while (done < kPeers) {
      // A connect refused by a full backlog is tried again on the next round.
      while (started < kPeers && open < kAtOnce) {
        OwnedFd fd = connect_to(socket_path, false);
        if (fd.get() < 0) break;
        fds[open] = fd.release();
        sent[open++] = 0;
        ++started;
      }
      for (int i = 0; i < open; ++i) polls[i] = {fds[i], POLLOUT, 0};
      ::poll(polls, nfds_t(open), 20);
      for (int i = open; i-- > 0;) {
        ssize_t n = ::send(fds[i], message.data() + sent[i], message.size() - sent[i], MSG_NOSIGNAL);
        if (n > 0) sent[i] += size_t(n);
        if (sent[i] == message.size() || (n < 0 && errno != EAGAIN)) {
          ::close(fds[i]);
          fds[i] = fds[--open];
          sent[i] = sent[open];
          ++done;
        }
      }
    }
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  int most_fds = fds_before;
  size_t most_heap = heap_before;
  long most_rss = rss_before;
  int status = -1;
  ASSERT_TRUE(spin_until(
      [&] {
        most_fds = std::max(most_fds, open_descriptors());
        most_heap = std::max(most_heap, live_heap_bytes());
        most_rss = std::max(most_rss, resident_mib());
        return ::waitpid(child, &status, WNOHANG) == child;
      },
      300s));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const size_t heap_growth_mib = (most_heap - std::min(most_heap, heap_before)) >> 20;
  std::printf(
      "[ figures  ] %d peers of 1 MiB: descriptors %d -> at most %d; live heap +%zu MiB at most; "
      "resident %ld -> at most %ld MiB\n",
      kPeers, fds_before, most_fds, heap_growth_mib, rss_before, most_rss);
  EXPECT_LE(most_fds - fds_before, 16);
  EXPECT_LE(heap_growth_mib, 16u * 2 + 8);  // 16 buffers of up to 2 MiB capacity each, and change
  EXPECT_TRUE(received.empty());
}

TEST_F(SingleInstanceChannel, LaunchesAtTheSameMomentLeaveExactlyOnePrimary) {
  constexpr int kLaunches = 6;
  std::vector<std::unique_ptr<SingleInstance>> instances;
  for (int i = 0; i < kLaunches; ++i) instances.push_back(make_unix_single_instance(runtime));
  std::atomic<int> primaries = 0, forwarded = 0, failed = 0;
  std::atomic<bool> go = false;
  std::vector<std::thread> threads;
  for (int i = 0; i < kLaunches; ++i)
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      auto role =
          instances[size_t(i)]->claim_or_forward({{"/bin/g", "galvorue://" + std::to_string(i)}, "/"});
      if (!role)
        ++failed;
      else if (*role == InstanceRole::kPrimary) {
        instances[size_t(i)]->serve([this](LaunchRequest r) { received.push_back(std::move(r)); });
        ++primaries;
      } else
        ++forwarded;
    });
  go = true;
  ASSERT_TRUE(spin_until([&] { return primaries + forwarded + failed == kLaunches; }, 15s));
  for (auto& t : threads) t.join();
  EXPECT_EQ(primaries, 1);
  EXPECT_EQ(forwarded, kLaunches - 1);
  EXPECT_EQ(failed, 0);
  EXPECT_TRUE(spin_until([&] { return received.size() == size_t(kLaunches - 1); }, 5s));
}

TEST_F(SingleInstanceChannel, ALaunchOfAnotherUserIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  auto first = primary();
  // Open the way on purpose, so only the peer check stands between the two users.
  for (const auto& folder : {dir.path(), runtime.parent_path(), runtime})
    std::filesystem::permissions(folder,
                                 std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
  std::filesystem::permissions(runtime / "instance.sock", std::filesystem::perms::all);
  pid_t child = fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (runtime / "instance.sock").c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) _exit(4);
    const std::string line =
        encode_launch_request({{"/bin/g", "galvorue://auth/callback?token=stolen"}, "/"});
    (void)::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    char ack[4];
    _exit(::recv(fd, ack, sizeof(ack), 0) > 0 ? 1 : 0);  // 0: no acknowledgement
  }
  int status = -1;
  ASSERT_TRUE(spin_until([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10s));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(spin_until(
      [&] {
        return backend_log().find("][WARN] Refused a second launch of another user") != std::string::npos;
      },
      10s));
  EXPECT_TRUE(received.empty());
}

}  // namespace
}  // namespace galvorue::testing
