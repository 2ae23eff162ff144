// What a later launch sends to the running copy, and which lines the running copy refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "foundation/private_dir.h"
#include "foundation/single_instance.h"
#include "support/fakes.h"

namespace galvorue {
namespace {

// The arguments and folder are encoded as one line that ends in its only '\n', even when an
// argument holds a quote or a line break. Decoding that line without its ending gives back every
// argument and the folder byte for byte, non-ASCII UTF-8 included.
TEST(LaunchMessage, RoundTripsArgumentsAndFolderOnOneLine) {
  LaunchRequest request{{"/usr/bin/galvorue", "galvorue://auth/callback?token=a\"b\nc", "\xc3\xa9t\xc3\xa9"},
                        "/home/ann/\xe2\x82\xac"};
  const std::string line = encode_launch_request(request);
  ASSERT_TRUE(line.ends_with('\n'));
  // The only newline is the last byte, so the one inside the argument was escaped.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  auto back = decode_launch_request(std::string_view(line).substr(0, line.size() - 1));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->args, request.args);
  EXPECT_EQ(back->cwd, request.cwd);
}

// Only an object with a non-empty array of string args and a string cwd is accepted. A string or
// empty args, a non-string element, a missing or null cwd, and text after the object are all
// refused.
TEST(LaunchMessage, RefusesEverythingButTheOneShape) {
  const char* lines[] = {
      "",
      "not json",
      "[]",
      R"({"args":"galvorue://x","cwd":"/"})",
      R"({"args":[],"cwd":"/"})",
      R"({"args":["/bin/g",7],"cwd":"/"})",
      R"({"args":["/bin/g"]})",
      R"({"args":["/bin/g"],"cwd":null})",
      R"({"args":["/bin/g"],"cwd":"/"} trailing)",
  };
  for (const char* line : lines) EXPECT_FALSE(decode_launch_request(line)) << line;
}

// Missing parent folders are created and the folder ends up 0700. An existing open folder is
// tightened to 0700. A symlink to a folder is refused.
TEST(PrivateDir, CreatesOrTightensAFolderOfThisUserAndRefusesALink) {
  testing::TempDir dir;
  const auto fresh = dir / "a" / "b";
  ASSERT_TRUE(ensure_private_dir(fresh));
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  // The 07777 mask also takes in the setuid, setgid and sticky bits, so those must be clear too.
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  std::filesystem::create_directory(dir / "open");
  std::filesystem::permissions(dir / "open", std::filesystem::perms::all);
  ASSERT_TRUE(ensure_private_dir(dir / "open"));
  ASSERT_EQ(::stat((dir / "open").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  std::filesystem::create_directory_symlink(fresh, dir / "link");
  EXPECT_FALSE(ensure_private_dir(dir / "link"));
}

// $XDG_RUNTIME_DIR/galvorue is used only when the variable holds an absolute path. A relative
// value, or no value, falls back to run under the data folder.
TEST(PrivateDir, LivesUnderTheRuntimeFolderOrElseTheDataFolder) {
  EXPECT_EQ(runtime_dir(MapEnv{{"XDG_RUNTIME_DIR", "/run/user/1000"}}, "/d"), "/run/user/1000/galvorue");
  EXPECT_EQ(runtime_dir(MapEnv{{"XDG_RUNTIME_DIR", "relative"}}, "/d"), "/d/run");
  EXPECT_EQ(runtime_dir(MapEnv{}, "/d"), "/d/run");
}

}  // namespace
}  // namespace galvorue
