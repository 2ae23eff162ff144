/*
 * Runs the get_recordings_dir and list_recordings commands against an upload test world and shows
 * that both follow the current recordings scope. A signed-out scope points at a .signed-out
 * subfolder; listing it while it does not exist fails with a prefixed error and leaves it
 * uncreated.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/upload_fakes.h"

namespace galvorue {
namespace {

using ::testing::StartsWith;
using testing::write_text;

TEST(RecordingsCommands, FolderAndListingFollowTheScope) {
  testing::UploadWorld world;
  EXPECT_EQ(*world.call("get_recordings_dir"), Json(world.folder().string()));
  write_text(world.folder() / "recording_2024-03-01_09-30-00.ogg.age", "x");
  EXPECT_EQ(world.call("list_recordings")->size(), 1u);
  world.state->recordings_scope.set_if_ok(RecordingsScope::signed_out());
  EXPECT_EQ(*world.call("get_recordings_dir"), Json((world.folder() / ".signed-out").string()));
  auto missing = world.call("list_recordings");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), StartsWith("Failed reading recordings dir: "));
  EXPECT_FALSE(std::filesystem::exists(world.folder() / ".signed-out"));
}

}  // namespace
}  // namespace galvorue
