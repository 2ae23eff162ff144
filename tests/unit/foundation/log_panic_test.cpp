/*
 * Checks the backend log writer, the panic report and the context thread. Log tests point the
 * writer at a temporary folder, then read back backend.log to check the folder layout, the
 * escaping of control characters, whole lines under concurrent appends, silent failure and the
 * line format. Panic tests capture the console and check one error line per panic and two log
 * records that share a time stamp. The last tests check that the context build runs on its own
 * named thread with a large stack, and that a panic there ends the process with code 101.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

#include "foundation/backend_log.h"
#include "foundation/panic_report.h"
#include "startup/context_thread.h"
#include "support/fakes.h"
#include "util/threads.h"

namespace galvorue {
namespace {

using testing::CapturingConsole;
using testing::TempDir;

// getline drops each '\n', and a final break adds no empty entry.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST(BackendLog, CreatesMissingFoldersAndAppendsWholeLines) {
  TempDir dir;
  set_backend_log_dir(dir / "GalvoRue");
  append_backend_log("first");
  append_backend_log("second");
  // The log lives under Logs/backend.log below the folder that was set, and the first append
  // creates the missing folders.
  EXPECT_EQ(backend_log_path(), dir / "GalvoRue" / "Logs" / "backend.log");
  EXPECT_EQ(testing::read_text(backend_log_path()), "first\nsecond\n");
}

// A recording name or a reply body holding a line break must not forge a log entry.
TEST(BackendLog, ControlCharactersAreEscapedSoEachEntryIsOneLine) {
  struct Case {
    std::string text;
    std::string logged;
  } cases[] = {
      {"path=a.age\n[2026-01-01 00:00:00][UPLOAD][OK] forged",
       "path=a.age\\n[2026-01-01 00:00:00][UPLOAD][OK] forged"},
      {"crlf\r\nand\ttab", "crlf\\r\\nand\\ttab"},
      {std::string("nul\0bell\a esc\x1b[31m del\x7f", 23), "nul\\x00bell\\x07 esc\\x1b[31m del\\x7f"},
      {"c1 \xC2\x9B csi, \xC2\xA0 nbsp kept", "c1 \\u009b csi, \xC2\xA0 nbsp kept"},
      {"é kept, \\ kept, invalid \xFF kept", "é kept, \\ kept, invalid \xFF kept"},
  };
  TempDir dir;
  set_backend_log_dir(dir.path());
  std::string expected;
  for (const auto& c : cases) {
    append_backend_log(c.text);
    expected += c.logged + "\n";
    EXPECT_EQ(escape_log_text(c.text), c.logged);
  }
  EXPECT_EQ(testing::read_text(backend_log_path()), expected);
}

// 8 threads each append 50 lines, giving 400 lines in all. Each line is "T<digit> ", three
// characters, plus 3000 x's, so any interleaving would change a line's length or the line count.
TEST(BackendLog, ConcurrentAppendsKeepEveryLineWhole) {
  TempDir dir;
  set_backend_log_dir(dir.path());
  const std::string payload(3000, 'x');
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) append_backend_log("T" + std::to_string(t) + " " + payload);
    });
  for (auto& w : writers) w.join();
  auto lines = lines_of(testing::read_text(backend_log_path()));
  ASSERT_EQ(lines.size(), 400u);
  for (const auto& l : lines) {
    ASSERT_EQ(l.size(), 3 + payload.size());
    EXPECT_EQ(l.substr(3), payload);
  }
}

// When the Logs folder cannot be made, the entry is dropped without an error reaching the caller.
TEST(BackendLog, FailuresAreSwallowed) {
  TempDir dir;
  testing::write_text(dir / "file", "x");
  set_backend_log_dir(dir / "file");  // the Logs folder cannot be made under a file
  append_backend_log("lost");
  EXPECT_FALSE(std::filesystem::exists(backend_log_path()));
}

// Each line is "[YYYY-MM-DD HH:MM:SS][LEVEL] " followed by the text.
TEST(BackendLog, LineShape) {
  EXPECT_TRUE(std::regex_match(log_line("INFO", "hello"),
                               std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]\[INFO\] hello)")));
}

// panic_hook writes one console line: the location, then ":\n" and the message when there is one.
// The log gets two records, "panicked at" with the message escaped and a bare "at <location>",
// both carrying the same time stamp.
TEST(PanicReport, ConsoleLineAndTwoLogRecordsWithOneTimeStamp) {
  TempDir dir;
  set_backend_log_dir(dir.path());
  CapturingConsole console;
  panic_hook(PanicInfo{"src/a.cpp", 7, 3, std::string("it broke")});
  panic_hook(PanicInfo{"src/b.cpp", 9, 1, std::nullopt});

  auto errs = console.err_lines();
  ASSERT_EQ(errs.size(), 2u);
  EXPECT_EQ(errs[0], "[GalvoRue][PANIC] panicked at src/a.cpp:7:3:\nit broke");
  EXPECT_EQ(errs[1], "[GalvoRue][PANIC] panicked at src/b.cpp:9:1");

  // The message's line break is escaped like any other: each record is one line.
  auto lines = lines_of(testing::read_text(backend_log_path()));
  ASSERT_EQ(lines.size(), 4u);
  std::smatch m1, m2;
  std::regex first(R"(\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\]\[PANIC\] panicked at src/a.cpp:7:3:\\nit broke)");
  std::regex at(R"(\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\]\[PANIC\] at src/a.cpp:7:3)");
  ASSERT_TRUE(std::regex_match(lines[0], m1, first)) << lines[0];
  ASSERT_TRUE(std::regex_match(lines[1], m2, at)) << lines[1];
  // Both captured stamps must be equal, so the two records share one time reading.
  EXPECT_EQ(m1[1], m2[1]);
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(\[[^\]]+\]\[PANIC\] panicked at src/b.cpp:9:1)")));
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(\[[^\]]+\]\[PANIC\] at src/b.cpp:9:1)")));
}

// After install_panic_report, a panic on a spawned thread is reported once on the console, and
// join returns false for that thread.
TEST(PanicReport, PanicOnAThreadIsReportedThroughTheInstalledHook) {
  TempDir dir;
  set_backend_log_dir(dir.path());
  CapturingConsole console;
  install_panic_report();
  auto t = spawn_thread("p", [] { panic("worker failed"); });
  EXPECT_FALSE(t.join());
  set_panic_hook(nullptr);
  ASSERT_EQ(console.err_lines().size(), 1u);
  EXPECT_NE(console.err_lines()[0].find(":\nworker failed"), std::string::npos);
}

// The threadsafe style runs the death test in a fresh run of the test binary. The build's panic
// must end that process with code 101 and print this message.
TEST(ContextThreadDeathTest, APanickingBuildEndsTheProcessWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(build_on_context_thread([] { panic("context failed"); }), ::testing::ExitedWithCode(101),
              "generated application context panicked during creation");
}

// pthread_getattr_np reads the running thread's real stack size. The name buffer has 16 bytes,
// which is Linux's thread-name limit including the terminating NUL.
TEST(ContextThread, RunsTheBuildOnALargeStackOnAThreadNamedContext) {
  size_t stack = 0;
  char name[16] = {};
  build_on_context_thread([&] {
    pthread_getname_np(pthread_self(), name, sizeof name);
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  });
  EXPECT_GE(stack, kContextThreadStackBytes);
  EXPECT_STREQ(name, "context");
}

}  // namespace
}  // namespace galvorue
