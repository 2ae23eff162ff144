// A link named like a recording, symbolic or hard, never sends the file it points to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/uploads/single_upload.h"
#include "upload_test_support.h"

namespace galvorue {
namespace {

using MakeLink = void (*)(const std::filesystem::path& target, const std::filesystem::path& link);

// For each link kind and each of the four commands, a fresh UploadWorld gets a link named like a
// recording that points to a file outside its folder, and every call must fail with the
// not-a-recording text followed by the link's path.
TEST(UploadLinks, ALinkNamedLikeARecordingIsRefusedByEveryUploadCommand) {
  testing::FakeBackend server;
  testing::TempDir outside;
  testing::write_text(outside / "id_ed25519", "private key");
  const std::pair<const char*, MakeLink> kinds[] = {
      {"symbolic link", [](auto& target, auto& link) { std::filesystem::create_symlink(target, link); }},
      {"hard link", [](auto& target, auto& link) { std::filesystem::create_hard_link(target, link); }},
  };
  for (const auto& [kind, make_link] : kinds)
    for (const char* command :
         {"upload_recording", "retry_upload", "upload_last_recording", "upload_last_recording_background"}) {
      SCOPED_TRACE(std::string(kind) + " " + command);
      testing::UploadWorld world(server.base_url());
      auto link = world.folder() / testing::kRecordingName;
      make_link(outside / "id_ed25519", link);
      world.state->last_recording_path.set_if_ok(link);
      auto result = world.call(command, R"({"path":")" + std::string(testing::kRecordingName) + R"("})");
      // Lets the background command finish before the checks run.
      world.app->tasks_.join_all();
      EXPECT_EQ(result ? "sent" : result.error(), kNotARecordingFileText + link.string());
      // One server serves all eight iterations, so empty() shows that no iteration sent anything.
      EXPECT_TRUE(server.requests().empty());
      EXPECT_TRUE(world.app->event_lines().empty());
      // No sidecar appears beside the link, and the target file's text is unchanged.
      EXPECT_FALSE(std::filesystem::exists(link.string() + ".upload.json"));
      EXPECT_EQ(testing::read_text(outside / "id_ed25519"), "private key");
    }
}

}  // namespace
}  // namespace galvorue
