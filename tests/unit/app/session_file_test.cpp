/*
 * Checks the session file: load_session strictly reads a JSON object with a string token and an
 * optional string or null e-mail. serialize_session writes a fixed pretty layout, and
 * write_session_file leaves the file owner-only. refresh_api_token_from_session fills the state's
 * token cell from that file only when the cell is empty.
 */
#include "app/session_file.h"

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "support/fakes.h"

namespace galvorue {
namespace {

using testing::TempDir;
using testing::write_text;

// The reader is strict. It rejects duplicate keys, text after the object, a leading byte-order
// mark, invalid UTF-8, non-string values and an empty file. It skips unknown keys of any shape,
// and keeps a non-blank token exactly as written.
TEST(SessionFile, ReaderTable) {
  struct Case {
    const char* name;
    std::string text;
    bool loads;
    std::string token;
    std::optional<std::string> email;
  } cases[] = {
      {"token and email", R"({"token":"abc","email":"a@b.c"})", true, "abc", "a@b.c"},
      {"email null", R"({"token":"abc","email":null})", true, "abc", std::nullopt},
      {"email absent", R"({"token":"abc"})", true, "abc", std::nullopt},
      {"token kept untrimmed", R"({"token":"  abc "})", true, "  abc ", std::nullopt},
      {"unknown keys skipped", R"({"x":[1,{"y":2}],"token":"t"})", true, "t", std::nullopt},
      {"blank token", R"({"token":"  "})", false, "", std::nullopt},
      {"token missing", R"({"email":"a@b.c"})", false, "", std::nullopt},
      {"token not a string", R"({"token":5})", false, "", std::nullopt},
      {"email not a string", R"({"token":"t","email":1})", false, "", std::nullopt},
      {"duplicate token", R"({"token":"t","token":"u"})", false, "", std::nullopt},
      {"trailing text", R"({"token":"t"} x)", false, "", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{\"token\":\"t\"}", false, "", std::nullopt},
      {"not an object", R"(["t"])", false, "", std::nullopt},
      {"invalid UTF-8", "{\"token\":\"t\",\"email\":\"\xFF\"}", false, "", std::nullopt},
      {"empty file", "", false, "", std::nullopt},
  };
  TempDir dir;
  for (const auto& c : cases) {
    auto path = dir / "session.json";
    write_text(path, c.text);
    auto session = load_session(path);
    ASSERT_EQ(session.has_value(), c.loads) << c.name;
    if (!c.loads) continue;
    EXPECT_EQ(session->token, c.token) << c.name;
    EXPECT_EQ(session->email, c.email) << c.name;
  }
  // A missing file yields no session rather than an error.
  EXPECT_FALSE(load_session(dir / "missing.json"));
}

// The layout uses two-space indents and no trailing newline. Quote, backslash and newline are
// escaped, and non-ASCII e-mail bytes are written unescaped.
TEST(SessionFile, WriterLayoutByteForByte) {
  EXPECT_EQ(serialize_session({"tok", std::string("a@b.c")}),
            "{\n  \"token\": \"tok\",\n  \"email\": \"a@b.c\"\n}");
  EXPECT_EQ(serialize_session({"t\"\\\n", std::nullopt}),
            "{\n  \"token\": \"t\\\"\\\\\\n\",\n  \"email\": null\n}");
  EXPECT_EQ(serialize_session({"t", std::string("j\xC3\xB6rg@x.de")}),
            "{\n  \"token\": \"t\",\n  \"email\": \"j\xC3\xB6rg@x.de\"\n}");
}

// The file starts with mode 0644 and must end at 0600, so an existing wider mode is not kept.
TEST(SessionFile, WrittenWithOwnerOnlyModeEvenOverAWiderFile) {
  TempDir dir;
  auto path = dir / "session.json";
  write_text(path, "old");
  std::filesystem::permissions(path, std::filesystem::perms(0644));
  ASSERT_TRUE(write_session_file(path, "new"));
  EXPECT_EQ(testing::file_mode(path), 0600u);
  EXPECT_EQ(testing::read_text(path), "new");
}

TEST(RefreshApiToken, LoadsOnlyWhenNoTokenIsHeld) {
  testing::CapturingConsole console;
  TempDir dir;
  MapEnv env;
  auto state = AppState::create(env, AppPaths{dir / "data", dir / "rec"}, BuiltinSettings{});
  // read_or returns nullopt, not the "x" fallback, so the cell was readable and held no token.
  EXPECT_EQ(state->api_token.read_or(std::string("x")), std::nullopt);

  write_text(state->session_path, R"({"token":"  from-file  ","email":null})");
  // The token read from the file is trimmed when it is stored, unlike in load_session.
  refresh_api_token_from_session(*state);
  EXPECT_EQ(state->api_token.read_or(std::nullopt), "from-file");

  state->api_token.set_if_ok(std::string("held"));
  // A held token is not replaced, even though the session file still holds one.
  refresh_api_token_from_session(*state);
  EXPECT_EQ(state->api_token.read_or(std::nullopt), "held");
}

}  // namespace
}  // namespace galvorue
