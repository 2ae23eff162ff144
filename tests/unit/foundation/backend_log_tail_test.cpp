/*
 * Checks reading the tail of backend.log, both through the get_backend_log_tail command and by
 * calling backend_log_tail directly. It covers the default line count, the bounds on maxLines, how
 * line endings are handled, the notices given for an empty or missing log, and that invalid UTF-8
 * fails the whole read.
 */
#include "foundation/backend_log_tail.h"

#include <gtest/gtest.h>

#include "foundation/backend_log.h"
#include "support/upload_fakes.h"

namespace galvorue {
namespace {

using testing::write_text;

// The world keeps backend.log in a temporary folder and answers through the command table.
class LogTail : public ::testing::Test {
 protected:
  std::string numbered(int count, const char* line_end = "\n") {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + line_end;
    return text;
  }
  // Builds the expected answer: the same lines joined by "\n", with no break after the last one.
  std::string lines(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i)
      text += (i == from ? "" : "\n") + std::string("line ") + std::to_string(i);
    return text;
  }
  testing::UploadWorld world_;
};

// From 700 lines, an absent or null maxLines gives the last 120 (581 to 700) and 160 gives 541 to
// 700. A limit of 0 still gives one line, and 1000 is capped at 500 lines (201 to 700).
TEST_F(LogTail, TakesTheLastLinesWithinLimits) {
  write_text(backend_log_path(), numbered(700));
  struct Case {
    std::string args;
    int from;
  };
  for (const Case& c : {Case{"{}", 581}, Case{R"({"maxLines":null})", 581}, Case{R"({"maxLines":160})", 541},
                        Case{R"({"maxLines":0})", 700}, Case{R"({"maxLines":1000})", 201}}) {
    auto tail = world_.call("get_backend_log_tail", c.args);
    ASSERT_TRUE(tail) << tail.error();
    EXPECT_EQ(tail->get<std::string>(), lines(c.from, 700)) << c.args;
  }
  // A negative or string maxLines is refused as an argument error.
  EXPECT_FALSE(world_.call("get_backend_log_tail", R"({"maxLines":-1})"));
  EXPECT_FALSE(world_.call("get_backend_log_tail", R"({"maxLines":"5"})"));
}

// CRLF endings become "\n" and a lone "\r" inside a line is kept. One final line break is dropped,
// so a file holding only "\n" answers "". An empty file answers a notice instead.
TEST_F(LogTail, LineEndsNoticesAndFailures) {
  struct Case {
    std::string content;
    std::string answer;
  };
  for (const Case& c : {Case{numbered(3, "\r\n"), lines(1, 3)}, Case{"a\nb", "a\nb"}, Case{"\n", ""},
                        Case{"", "(Log file is empty.)"}, Case{"a\rb\n\nc\n", "a\rb\n\nc"}}) {
    write_text(backend_log_path(), c.content);
    EXPECT_EQ(backend_log_tail(backend_log_path(), 10).value(), c.answer);
  }
  // A missing file, and a folder standing where the file should be, both give the same no-log
  // notice.
  EXPECT_EQ(*backend_log_tail(backend_log_path() / "missing", std::nullopt),
            "(No log file yet \xE2\x80\x94 uploads and backend actions append here.)");
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "backend.log");
  EXPECT_EQ(*backend_log_tail(dir / "backend.log", std::nullopt), kNoLogYetText);

  // A bad byte anywhere fails, even in a line that would not be shown.
  write_text(backend_log_path(), "bad \xff\n" + numbered(5));
  // Only 2 lines would be shown, yet the bad byte in the first line still fails the read.
  auto bad = backend_log_tail(backend_log_path(), 2);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Failed to read log: stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace galvorue
