#include "services/recorder/mic_keeper.h"

#include <gtest/gtest.h>

#include <future>

#include "foundation/backend_log.h"
#include "support/fakes.h"
#include "support/recorder_fakes.h"

namespace galvorue {
namespace {

using namespace std::chrono_literals;
using testing::recorder::eventually;
using testing::recorder::FakeAudioHost;

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// What the keeper reported, from its threads.
struct Reports {
  mutable std::mutex m;
  std::vector<std::string> lost;
  std::vector<std::string> away;  // the times given
  int back = 0;

  template <typename F>
  auto read(F f) const {
    std::lock_guard lock(m);
    return f(*this);
  }
};

// A microphone on a fake host whose sound server can be taken away: while it is, every
// attempt to build a stream fails as a refused connection would. Time on the fake clock
// moves only when the test moves it, so how long the server has been away is the test's to say.
class MicKeeperRig : public ::testing::Test {
 public:
  MicKeeperRig() { set_backend_log_dir(logs.path()); }

  std::unique_ptr<MicKeeper> start(ReconnectPacing pacing) {
    auto build = [this](InputErrorCallback on_error) -> Result<std::unique_ptr<InputStream>> {
      ++attempts;
      if (server_away) return Err("Failed to build mic stream", "Connection refused");
      auto stream = host.build_input_stream(
          InputDevice{"Mic", "Mic"}, InputConfig{1, 48000, SampleFormat::kF32}, [](const void*, size_t) {},
          std::move(on_error));
      if (stream) (void)(*stream)->start();
      return stream;
    };
    CaptureRecovery recovery{pacing, &clock,
                             [this](const std::string& since) {
                               std::lock_guard lock(reports.m);
                               reports.away.push_back(since);
                             },
                             [this] {
                               std::lock_guard lock(reports.m);
                               ++reports.back;
                             }};
    auto lost = [this](const std::string& error) {
      std::lock_guard lock(reports.m);
      reports.lost.push_back(error);
    };
    auto keeper = MicKeeper::start(build, lost, recovery);
    EXPECT_TRUE(keeper);
    return keeper ? std::move(*keeper) : nullptr;
  }
  std::string log() const {
    return std::filesystem::exists(backend_log_path()) ? testing::read_text(backend_log_path()) : "";
  }
  // Waits for `more` attempts after the ones made so far.
  bool attempts_go_on(int more) {
    const int from = attempts.load();
    return eventually([&] { return attempts.load() >= from + more; }, 30s);
  }

  testing::CapturingConsole console;
  testing::TempDir logs;
  testing::FakeClock clock;
  FakeAudioHost host;
  std::atomic<int> attempts{0};
  std::atomic<bool> server_away{false};
  Reports reports;
};

// The server stays away far longer than the two minutes after which the keeper used to give
// up: it is still tried, the long absence is told once, and its return is picked up and told
// once.
TEST_F(MicKeeperRig, KeepsTryingPastTheOldLimitAndTellsTheLongAbsenceAndTheReturnOnce) {
  const std::string lost_at = clock.local_format("%H:%M");
  auto keeper = start(ReconnectPacing{1ms, 1ms, 30s});
  server_away = true;
  host.fail("Connection terminated");
  ASSERT_TRUE(attempts_go_on(100)) << "the keeper stopped trying";  // the old limit was 64
  EXPECT_TRUE(reports.read([](const Reports& r) { return r.away.empty(); })) << "told before its time";

  clock.advance(30s);
  ASSERT_TRUE(
      eventually([&] { return reports.read([](const Reports& r) { return !r.away.empty(); }); }, 30s));
  clock.advance(10min);
  ASSERT_TRUE(attempts_go_on(100)) << "the keeper stopped trying after telling";

  server_away = false;
  ASSERT_TRUE(eventually([&] { return reports.read([](const Reports& r) { return r.back == 1; }); }, 30s));
  EXPECT_TRUE(eventually([&] { return host.running_streams() == 1; }, 30s));
  const int after_return = attempts.load();

  reports.read([&](const Reports& r) {
    EXPECT_EQ(r.lost, std::vector<std::string>{"Connection terminated"});
    EXPECT_EQ(r.away, std::vector<std::string>{lost_at});
    EXPECT_EQ(r.back, 1);
    return 0;
  });
  const std::string text = log();
  EXPECT_EQ(count_of(text,
                     "][ERROR] Microphone reconnect failing: no stream after repeated attempts for 30 s; "
                     "still trying every 1 ms\n"),
            1u)
      << text;
  EXPECT_EQ(count_of(text, "][INFO] Microphone stream rebuilt after a failure\n"), 1u) << text;
  keeper.reset();
  EXPECT_EQ(attempts.load(), after_return) << "tried again with a stream running";
}

// A loss shorter than the set time is picked up without a word about a long absence.
TEST_F(MicKeeperRig, AShortLossIsPickedUpWithoutTellingALongAbsence) {
  auto keeper = start(ReconnectPacing{1ms, 1ms, 30s});
  server_away = true;
  host.fail("Connection terminated");
  ASSERT_TRUE(attempts_go_on(3));
  clock.advance(29s);
  server_away = false;
  ASSERT_TRUE(eventually([&] { return reports.read([](const Reports& r) { return r.back == 1; }); }, 30s));
  EXPECT_TRUE(reports.read([](const Reports& r) { return r.away.empty(); }));
  EXPECT_EQ(log().find("reconnect failing"), std::string::npos);
}

// The keeper waits the longest step between attempts; a stop does not wait it out.
TEST_F(MicKeeperRig, AStopEndsTheRetriesAtOnce) {
  auto keeper = start(ReconnectPacing{24h, 24h, 30s});
  server_away = true;
  host.fail("Connection terminated");
  ASSERT_TRUE(eventually([&] { return host.running_streams() == 0; }, 30s));
  auto stopped = std::async(std::launch::async, [&] { keeper.reset(); });
  // Generous: a hang would be the whole day.
  ASSERT_EQ(stopped.wait_for(60s), std::future_status::ready) << "the stop waited for the next attempt";
  EXPECT_EQ(attempts.load(), 1);  // the first stream's only
}

}  // namespace
}  // namespace galvorue
