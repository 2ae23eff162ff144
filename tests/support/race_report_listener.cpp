// Under ThreadSanitizer: names the test case during which each race was reported.
//
// A race report does not fail a GoogleTest case; the process only ends with
// ThreadSanitizer's exit code, and a shard prints no case names of its own. This listener
// counts the reports and, at the end of each case that saw one, names it, so a failing
// shard says which cases to rerun (<binary> --gtest_filter=Suite.Case).
#if defined(__SANITIZE_THREAD__)

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::atomic<int> reported_races{0};

class RaceReportListener final : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override { at_start_ = reported_races.load(); }

  void OnTestEnd(const testing::TestInfo& info) override {
    if (reported_races.load() == at_start_) return;
    std::string name = std::string(info.test_suite_name()) + "." + info.name();
    std::printf("[  RACE    ] %s: ThreadSanitizer reported a race while it ran\n", name.c_str());
    std::fflush(stdout);
    cases_.push_back(std::move(name));
  }

  void OnTestProgramEnd(const testing::UnitTest&) override {
    if (reported_races.load() == 0) return;
    std::printf("[  RACE    ] %d ThreadSanitizer report(s), during these cases:\n", reported_races.load());
    for (const auto& name : cases_) std::printf("[  RACE    ] %s\n", name.c_str());
    std::fflush(stdout);
  }

 private:
  int at_start_ = 0;
  std::vector<std::string> cases_;
};

// Registered before main() runs the cases: GoogleTest keeps listeners appended early.
[[maybe_unused]] const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new RaceReportListener);
  return true;
}();

}  // namespace

// ThreadSanitizer calls this after it prints each report that no suppression hid.
extern "C" void __tsan_on_report(const void*) { reported_races.fetch_add(1); }

#endif
