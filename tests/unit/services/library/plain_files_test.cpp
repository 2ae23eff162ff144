#include "services/library/plain_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/fakes.h"

namespace galvorue {
namespace {

// A file with a second name is refused, whichever name is read; once the second name is
// gone, the file reads again.
TEST(PlainFiles, AFileWithASecondNameIsRefusedUntilItHasOneAgain) {
  testing::TempDir dir;
  testing::write_text(dir / "a.upload.json", "{}");
  std::filesystem::create_hard_link(dir / "a.upload.json", dir / "b.upload.json");
  for (const char* name : {"a.upload.json", "b.upload.json"}) {
    auto read = read_regular_file(dir / name, 1024);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error().fault, FileFault::kNotRegular) << name;
  }
  std::filesystem::remove(dir / "b.upload.json");
  auto read = read_regular_file(dir / "a.upload.json", 1024);
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(*read, "{}");
}

}  // namespace
}  // namespace galvorue
