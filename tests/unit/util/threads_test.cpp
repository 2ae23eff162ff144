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

TEST(Channel, DeliversInOrderAndEndsWhenSendersAreGone) {
  auto [tx, rx] = Channel<int>::make();
  auto tx2 = tx;
  std::thread producer([tx = std::move(tx)] {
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
  EXPECT_EQ(rx.recv_timeout(std::chrono::milliseconds(10), &status), std::nullopt);
  EXPECT_EQ(status, Channel<int>::RecvStatus::kTimeout);
  { auto drop = std::move(tx); }
  EXPECT_EQ(rx.recv_timeout(std::chrono::seconds(5), &status), std::nullopt);
  EXPECT_EQ(status, Channel<int>::RecvStatus::kDisconnected);
}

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
  EXPECT_EQ(seen_long, "presence-watche");
}

// A thread let go on purpose says so with detach(); a handle that merely goes away with
// its thread still running is reported, so the slip shows.
TEST(JoinHandle, OnlyAHandleDroppedWithoutJoinOrDetachIsReported) {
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
  assigned_over = spawn_thread("presence", [] {});
  (void)assigned_over.join();
  const std::string reported = ::testing::internal::GetCapturedStderr();
  release->store(true);
  EXPECT_EQ(reported,
            "[GalvoRue] Thread upload dropped without a join; it runs on detached\n"
            "[GalvoRue] Thread tasks dropped without a join; it runs on detached\n");
}

TEST(PanicInfo, DescribesLocationAndOptionalMessage) {
  PanicInfo with{"src/x.cpp", 12, 5, std::string("boom")};
  PanicInfo without{"src/x.cpp", 12, 5, std::nullopt};
  EXPECT_EQ(with.describe(), "panicked at src/x.cpp:12:5:\nboom");
  EXPECT_EQ(without.describe(), "panicked at src/x.cpp:12:5");
}

}  // namespace
}  // namespace galvorue
