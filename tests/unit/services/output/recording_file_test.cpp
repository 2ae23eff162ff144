/*
 * create_recording_file returns an error for an OS failure such as a missing folder, an empty
 * optional when the name is already taken, and otherwise an open descriptor. The tests run it in a
 * temporary folder and check the file's mode, that an existing file keeps its text, and the error
 * text.
 */
#include "services/output/recording_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/fakes.h"

namespace galvorue {
namespace {

TEST(RecordingFile, IsCreatedForItsOwnerOnlyWhateverTheUmask) {
  testing::TempDir dir;
  // With the umask at 0, a mode other than 0600 could only come from the function itself; the old
  // umask is put back before anything is asserted.
  mode_t old = ::umask(0);
  auto fd = create_recording_file(dir / "recording.ogg.age");
  ::umask(old);
  ASSERT_TRUE(fd.has_value()) << fd.error();
  ASSERT_TRUE(fd->has_value());
  EXPECT_EQ(::write((*fd)->get(), "x", 1), 1);
  // Resets the optional, dropping the descriptor before the file's mode is read.
  fd->reset();
  EXPECT_EQ(testing::file_mode(dir / "recording.ogg.age"), 0600u);
}

TEST(RecordingFile, NeverTruncatesAnExistingFile) {
  testing::TempDir dir;
  testing::write_text(dir / "recording.ogg.age", "an earlier recording");
  auto fd = create_recording_file(dir / "recording.ogg.age");
  ASSERT_TRUE(fd.has_value()) << fd.error();
  EXPECT_FALSE(fd->has_value()) << "no descriptor: the name is taken";
  EXPECT_EQ(testing::read_text(dir / "recording.ogg.age"), "an earlier recording");
}

TEST(RecordingFile, ReportsAMissingFolder) {
  testing::TempDir dir;
  auto fd = create_recording_file(dir / "missing" / "recording.ogg.age");
  ASSERT_FALSE(fd.has_value());
  EXPECT_EQ(fd.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace galvorue
