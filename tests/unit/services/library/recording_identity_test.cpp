#include "services/library/recording_identity.h"

#include <gtest/gtest.h>

#include "services/recorder/recordings_in_flight.h"
#include "support/fakes.h"

namespace galvorue {
namespace {

TEST(RecordingIdentity, OneRecordingUnderAnyOfItsNames) {
  testing::TempDir dir;
  const auto file = dir / "a.age";
  testing::write_text(file, "audio");
  std::filesystem::create_symlink(file, dir / "link.age");
  struct Case {
    std::filesystem::path a, b;
    bool same;
  } cases[] = {
      {file, file, true},
      {file, dir / "x" / ".." / "a.age", true},
      {file, dir / "link.age", true},
      {dir / "new.age", dir / "sub" / ".." / "new.age", true},  // not on disk yet
      {file, dir / "b.age", false},
      {dir / "new.age", dir / "other.age", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_recording(c.a, c.b), c.same) << c.a << " " << c.b;
  EXPECT_EQ(canonical_recording_path(dir / "x" / ".." / "a.age"), canonical_recording_path(file));
}

// A recording being written must be found under any name, even before its file is on disk,
// or an upload could open a file that is still growing.
TEST(RecordingIdentity, AFileBeingWrittenIsFoundUnderAnotherNameBeforeItExists) {
  testing::TempDir dir;
  auto writing = recordings_in_flight().enter(dir / "r.age");
  EXPECT_TRUE(recordings_in_flight().is_writing(dir / "sub" / ".." / "r.age"));
  EXPECT_FALSE(recordings_in_flight().is_writing(dir / "s.age"));
}

}  // namespace
}  // namespace galvorue
