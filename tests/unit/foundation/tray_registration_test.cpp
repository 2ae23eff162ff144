// The tray's item on a desktop whose host takes it late, never, or only when asked again:
// the shell's loop (check, ask when told, wait as long as told) driven on a fake clock.
#include "foundation/tray_registration.h"

#include <gtest/gtest.h>

#include <sstream>

#include "foundation/backend_log.h"
#include "support/fakes.h"

namespace galvorue {
namespace {

using namespace std::chrono_literals;
using testing::CapturingConsole;
using testing::FakeClock;
using testing::TempDir;

std::vector<std::string> log_lines() {
  std::vector<std::string> lines;
  std::istringstream in(testing::read_text(backend_log_path()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What the tray itself does: after each event and whenever the last check asked for it.
class TrayLoop {
 public:
  explicit TrayLoop(FakeClock& clock) : clock_(clock), registration_(clock) { registration_.asked(); }

  TrayRegistration& registration() { return registration_; }
  std::chrono::seconds now() const {
    return std::chrono::duration_cast<std::chrono::seconds>(clock_.elapsed());
  }
  const std::vector<std::chrono::seconds>& asks() const { return asks_; }

  // Runs the checks the tray's timer would make until `until` (time since the start).
  void run_until(std::chrono::seconds until) {
    for (;;) {
      auto due = registration_.check();
      if (due.ask_again) {
        asks_.push_back(now());
        registration_.asked();
        continue;
      }
      if (!due.check_again_in || clock_.elapsed() + *due.check_again_in > until) break;
      clock_.advance(*due.check_again_in);
    }
    if (clock_.elapsed() < until) clock_.advance(until - clock_.elapsed());
    registration_.check();
  }

 private:
  FakeClock& clock_;
  TrayRegistration registration_;
  std::vector<std::chrono::seconds> asks_;
};

class TrayRegistrationTest : public ::testing::Test {
 protected:
  TrayRegistrationTest() { set_backend_log_dir(dir / "data"); }
  TempDir dir;
  CapturingConsole console;
  FakeClock clock;
};

TEST_F(TrayRegistrationTest, AnItemTakenAtOnceNeedsNothingMore) {
  TrayLoop tray(clock);
  tray.registration().host_present(true);
  tray.registration().taken(true);
  EXPECT_FALSE(tray.registration().check().check_again_in);
  tray.run_until(600s);
  EXPECT_TRUE(tray.asks().empty());
  EXPECT_TRUE(console.all_lines().empty());
  EXPECT_FALSE(std::filesystem::exists(backend_log_path()));
}

// The library dropped its request: the host is asked again at growing intervals, and the
// program says at 30 s that the icon is missing, once.
TEST_F(TrayRegistrationTest, AHostThatNeverTakesTheItemIsAskedAgainWithGrowingWaits) {
  TrayLoop tray(clock);
  tray.registration().host_present(true);
  tray.run_until(300s);
  EXPECT_EQ(tray.asks(), (std::vector<std::chrono::seconds>{5s, 15s, 35s, 75s, 135s, 195s, 255s}));
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(
      "][ERROR] Tray icon not shown after 30 s: the tray host has not taken it; trying again"))
      << lines[0];
  EXPECT_EQ(console.err_lines(), (std::vector<std::string>{"[GalvoRue] Tray icon not shown after 30 s: the "
                                                           "tray host has not taken it; trying again"}));
}

TEST_F(TrayRegistrationTest, TakenAfterAnAskNothingMoreIsAskedOrSaid) {
  TrayLoop tray(clock);
  tray.registration().host_present(true);
  tray.run_until(6s);
  tray.registration().taken(true);
  tray.run_until(600s);
  EXPECT_EQ(tray.asks(), (std::vector<std::chrono::seconds>{5s}));
  EXPECT_TRUE(console.all_lines().empty());
}

// Without a host nobody is asked; when one appears the library asks it, and the program
// asks only if that did not help.
TEST_F(TrayRegistrationTest, WithoutAHostItSaysSoAndAHostThatAppearsLateIsUsed) {
  TrayLoop tray(clock);
  tray.registration().host_present(false);
  tray.run_until(100s);
  EXPECT_TRUE(tray.asks().empty());
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(
      lines[0].ends_with("][ERROR] Tray icon not shown after 30 s: no tray host "
                         "(org.kde.StatusNotifierWatcher) on the session bus"))
      << lines[0];

  tray.registration().host_present(true);
  tray.run_until(104s);
  EXPECT_TRUE(tray.asks().empty()) << "the library asks a host that appears by itself";
  tray.run_until(106s);
  EXPECT_EQ(tray.asks(), (std::vector<std::chrono::seconds>{105s}));
  tray.registration().taken(true);
  lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].ends_with("][INFO] Tray icon taken by the tray host after 106 s")) << lines[1];
  EXPECT_EQ(console.out_lines(),
            (std::vector<std::string>{"[GalvoRue] Tray icon taken by the tray host after 106 s"}));
}

// A host that goes away (a panel restarted) starts a new absence: its own 30 s, its own
// waits from the first again.
TEST_F(TrayRegistrationTest, AnItemThatLosesItsHostIsAskedForAgainAsAtTheStart) {
  TrayLoop tray(clock);
  tray.registration().host_present(true);
  tray.run_until(40s);  // asked at 5 s, 15 s and 35 s, reported at 30 s
  tray.registration().taken(true);
  tray.run_until(100s);
  tray.registration().taken(false);
  tray.registration().host_present(false);
  tray.run_until(110s);
  tray.registration().host_present(true);
  tray.run_until(135s);
  EXPECT_EQ(tray.asks(), (std::vector<std::chrono::seconds>{5s, 15s, 35s, 115s, 125s}));
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("][ERROR] Tray icon not shown after 30 s"), std::string::npos);
  EXPECT_NE(lines[1].find("][INFO] Tray icon taken by the tray host after 40 s"), std::string::npos);
  EXPECT_NE(lines[2].find("][ERROR] Tray icon not shown after 30 s: the tray host has not taken it"),
            std::string::npos)
      << "reported 30 s after the loss, at 130 s";
}

}  // namespace
}  // namespace galvorue
