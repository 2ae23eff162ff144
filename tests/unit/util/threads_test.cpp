/*
 * Covers the threading helpers. Channel pairs copyable senders with a receiver, delivers in order
 * and reports when either end has gone. spawn_thread names its thread, sizes its stack, and turns
 * a panic or exception into a failed join that is reported once through the panic hook, while
 * try_spawn_thread returns a start failure as text. JoinHandle writes to stderr when dropped
 * neither joined nor detached, and PanicInfo formats its location.
 */
#include "util/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/fakes.h"
#include "util/panic.h"

namespace galvorue {
namespace {

// The receiver ends only after tx and its copy tx2 are both gone: the producer's tx goes when its
// thread ends, tx2 in the inner block.
TEST(Channel, DeliversInOrderAndEndsWhenSendersAreGone) {
  auto [tx, rx] = Channel<int>::make();
  auto tx2 = tx;
  std::thread producer([tx = std::move(tx)] {
    // An ASSERT inside a void lambda only returns from the lambda when it fails.
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(tx.send(i));
  });
  producer.join();
  { auto drop = std::move(tx2); }
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(rx.recv(), i);
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = Channel<std::string>::make();
  { auto gone = std::move(rx); }
  auto sent = tx.send("x");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "sending on a closed channel");
}

TEST(Channel, TimeoutTellsTimeoutFromDisconnect) {
  auto [tx, rx] = Channel<int>::make();
  Channel<int>::RecvStatus status;
  // The status out-parameter tells apart the two nullopt results.
  EXPECT_EQ(rx.recv_timeout(std::chrono::milliseconds(10), &status), std::nullopt);
  EXPECT_EQ(status, Channel<int>::RecvStatus::kTimeout);
  { auto drop = std::move(tx); }
  EXPECT_EQ(rx.recv_timeout(std::chrono::seconds(5), &status), std::nullopt);
  EXPECT_EQ(status, Channel<int>::RecvStatus::kDisconnected);
}

// The hook counts reports: the panic and the exception are each reported once and make join return
// false, the normal thread is not reported, so the count is 2.
TEST(SpawnThread, APanicEndsOnlyItsOwnThreadAndIsReportedOnce) {
  testing::CapturingConsole console;
  std::atomic<int> reports{0};
  set_panic_hook([&](const PanicInfo&) { ++reports; });
  auto panicking = spawn_thread("t-panic", [] { panic("inner failure"); });
  auto throwing = spawn_thread("t-throw", [] { throw std::runtime_error("thrown"); });
  auto fine = spawn_thread("t-ok", [] {});
  EXPECT_FALSE(panicking.join());
  EXPECT_FALSE(throwing.join());
  EXPECT_TRUE(fine.join());
  EXPECT_EQ(reports.load(), 2);
  set_panic_hook(nullptr);
}

// A buffer of 16 holds the 15 name bytes Linux keeps plus a terminator.
std::string own_thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(SpawnThread, NamesItsThreadCutToTheFifteenBytesLinuxKeeps) {
  std::string seen, seen_long;
  auto named = spawn_thread("recorder", [&] { seen = own_thread_name(); });
  auto long_named = spawn_thread("presence-watcher-x", [&] { seen_long = own_thread_name(); });
  ASSERT_TRUE(named.join());
  ASSERT_TRUE(long_named.join());
  EXPECT_EQ(seen, "recorder");
  // presence-watcher-x is cut to its first 15 bytes.
  EXPECT_EQ(seen_long, "presence-watche");
}

// Returns 0 if the attributes cannot be read, which then fails the check against kAsked.
size_t own_stack_bytes() {
  pthread_attr_t attr;
  size_t bytes = 0;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  pthread_attr_getstacksize(&attr, &bytes);
  pthread_attr_destroy(&attr);
  return bytes;
}

// More than the default stack (8 MiB under the usual limit). The system may hand a thread
// a larger stack than asked (it reuses those of ended threads), never a smaller one.
TEST(SpawnThread, GivesItsThreadTheStackAskedFor) {
  // 16 MiB, twice the usual 8 MiB default.
  constexpr size_t kAsked = size_t{16} * 1024 * 1024;
  size_t got = 0;
  auto thread = spawn_thread("sized", [&] { got = own_stack_bytes(); }, {.stack_bytes = kAsked});
  ASSERT_TRUE(thread.join());
  EXPECT_GE(got, kAsked);
}

TEST(SpawnThread, AThreadThatCannotStartIsAnErrorTextAndRunsNothing) {
  struct Case {
    const char* name;
    size_t stack_bytes;
    std::string text_start;
  };
  // tiny is refused with error 22; for huge only the prefix is fixed, since the system's reason
  // text may differ.
  const Case cases[] = {
      {"tiny", 1, "failed to spawn thread tiny: a stack of 1 bytes: Invalid argument (os error 22)"},
      // More than the address space holds, so no system can map it.
      {"huge", size_t{1} << 62, "failed to spawn thread huge: "},
  };
  for (const auto& c : cases) {
    std::atomic<bool> ran{false};
    auto thread = try_spawn_thread(c.name, [&] { ran = true; }, {.stack_bytes = c.stack_bytes});
    ASSERT_FALSE(thread) << c.name;
    EXPECT_EQ(thread.error().substr(0, c.text_start.size()), c.text_start);
    // Some reason must follow the prefix.
    EXPECT_GT(thread.error().size(), std::string("failed to spawn thread huge: ").size()) << thread.error();
    // The body must not run when the thread cannot start.
    EXPECT_FALSE(ran.load()) << c.name;
  }
}

// A thread let go on purpose says so with detach(); a handle that merely goes away with
// its thread still running is reported, so the slip shows.
TEST(JoinHandle, OnlyAHandleDroppedWithoutJoinOrDetachIsReported) {
  // Shared so that detached and dropped threads still see the flag after their handles are gone;
  // they spin until it is set at the end.
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto wait_for_release = [release] {
    while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  ::testing::internal::CaptureStderr();
  spawn_thread("finisher", wait_for_release).detach();
  {
    auto joined = spawn_thread("recorder", [] {});
    (void)joined.join();
  }
  { auto dropped = spawn_thread("upload", wait_for_release); }
  auto assigned_over = spawn_thread("tasks", wait_for_release);
  // Assigning over a handle whose thread still runs counts as dropping it.
  assigned_over = spawn_thread("presence", [] {});
  (void)assigned_over.join();
  const std::string reported = ::testing::internal::GetCapturedStderr();
  // Lets the threads that are still spinning end.
  release->store(true);
  EXPECT_EQ(reported,
            "[GalvoRue] Thread upload dropped without a join; it runs on detached\n"
            "[GalvoRue] Thread tasks dropped without a join; it runs on detached\n");
}

// describe adds the message on a new line only when there is one.
TEST(PanicInfo, DescribesLocationAndOptionalMessage) {
  PanicInfo with{"src/x.cpp", 12, 5, std::string("boom")};
  PanicInfo without{"src/x.cpp", 12, 5, std::nullopt};
  EXPECT_EQ(with.describe(), "panicked at src/x.cpp:12:5:\nboom");
  EXPECT_EQ(without.describe(), "panicked at src/x.cpp:12:5");
}

}  // namespace
}  // namespace galvorue
