/*
 * Checks how the per-account recordings folder is chosen. account_scope_key turns an e-mail into a
 * folder name. AppState::create reads the session file and the bearer-token environment variable
 * to pick a scope kind and an API token. current_recordings_dir maps that scope to a directory
 * under the recordings root, and ensure_recordings_dir creates it. Both directory helpers are
 * checked on failure: a scope cell whose lock was left by an exception, and a root that cannot be
 * created.
 */
#include "app/scope.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <clocale>

#include "app/app_state.h"
#include "support/fakes.h"

namespace galvorue {
namespace {

using testing::CapturingConsole;
using testing::TempDir;
using testing::write_text;

// Keys ignore surrounding whitespace and ASCII case. A blank or absent e-mail gives no key rather
// than a key for the empty string. Every key is 20 characters long.
TEST(AccountScopeKey, GoldenValueAndNormalisation) {
  EXPECT_EQ(account_scope_key(std::string(" ABC ")), "acc_ba7816bf8f01cfea");
  EXPECT_EQ(account_scope_key(std::string("abc")), "acc_ba7816bf8f01cfea");
  EXPECT_EQ(account_scope_key(std::string("\tAbC\n")), "acc_ba7816bf8f01cfea");
  EXPECT_EQ(account_scope_key(std::string("   ")), std::nullopt);
  EXPECT_EQ(account_scope_key(std::nullopt), std::nullopt);
  auto key = account_scope_key(std::string("Someone@Example.org"));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 20u);
  EXPECT_EQ(*key, *account_scope_key(std::string("someone@example.org")));
}

// Under a Turkish locale a locale-aware lowercasing maps "I" to a dotless i, which would give IRIS
// a different folder. The key must match the one computed under the starting locale and the one
// for the lowercase spelling.
TEST(AccountScopeKey, SameFolderUnderATurkishLocale) {
  const auto before = account_scope_key(std::string("IRIS@EXAMPLE.ORG"));
  UErrorCode status = U_ZERO_ERROR;
  const std::string icu_before = uloc_getDefault();
  uloc_setDefault("tr_TR", &status);
  const char* c_before = std::setlocale(LC_ALL, nullptr);
  std::string saved_c = c_before ? c_before : "C";
  std::setlocale(LC_ALL, "tr_TR.UTF-8");  // may be missing on this machine; ICU's default is Turkish anyway
  const auto under_turkish = account_scope_key(std::string("IRIS@EXAMPLE.ORG"));
  // Both the C and ICU locales are restored before the assertions, so a failing check cannot leave
  // the Turkish locale set for later tests.
  std::setlocale(LC_ALL, saved_c.c_str());
  uloc_setDefault(icu_before.c_str(), &status);
  EXPECT_EQ(before, under_turkish);
  EXPECT_EQ(before, account_scope_key(std::string("iris@example.org")));
}

// One start-up row: optional session file text, optional environment token, then the expected
// scope kind, API token and whether the "Session loaded" line is printed.
struct StartCase {
  const char* name;
  std::optional<std::string> session_text;
  std::optional<std::string> env_token;
  RecordingsScope::Kind kind;
  std::optional<std::string> api_token;
  bool session_line;
};

// The environment token is trimmed and takes precedence over the session token, but only the
// session e-mail sets the account scope. A blank session token counts as no session at all, so the
// state is signed out and no load line is printed.
TEST(ScopeAtStartUp, FromSessionEnvironmentOrNothing) {
  const StartCase cases[] = {
      {"session with e-mail", R"({"token":"s","email":" ABC "})", std::nullopt,
       RecordingsScope::Kind::kAccount, "s", true},
      {"session without e-mail", R"({"token":"s","email":null})", std::nullopt,
       RecordingsScope::Kind::kUnscoped, "s", true},
      {"session with blank e-mail", R"({"token":"s","email":"  "})", std::nullopt,
       RecordingsScope::Kind::kUnscoped, "s", true},
      {"env token only", std::nullopt, " e ", RecordingsScope::Kind::kUnscoped, "e", false},
      {"env token wins, e-mail still scopes", R"({"token":"s","email":"abc"})", "e",
       RecordingsScope::Kind::kAccount, "e", true},
      {"nothing", std::nullopt, std::nullopt, RecordingsScope::Kind::kSignedOut, std::nullopt, false},
      {"blank session token", R"({"token":"   "})", std::nullopt, RecordingsScope::Kind::kSignedOut,
       std::nullopt, false},
  };
  for (const auto& c : cases) {
    CapturingConsole console;
    TempDir dir;
    // Each row gets a fresh temporary directory, so no row sees a session file written by another
    // row.
    AppPaths paths{dir / "data" / "GalvoRue", dir / "docs" / "GalvoRue" / "Recordings"};
    if (c.session_text) write_text(paths.app_data_dir / "session.json", *c.session_text);
    MapEnv env;
    if (c.env_token) env.set("GALVORUE_BACKEND_BEARER_TOKEN", *c.env_token);
    auto state = AppState::create(env, paths, BuiltinSettings{});
    auto scope = state->recordings_scope.read().value();
    EXPECT_EQ(scope.kind, c.kind) << c.name;
    EXPECT_EQ(state->api_token.read().value(), c.api_token) << c.name;
    // Whatever the scope kind, the directory returned already exists.
    auto dir_now = current_recordings_dir(*state);
    EXPECT_TRUE(std::filesystem::is_directory(dir_now)) << c.name;
    if (c.kind == RecordingsScope::Kind::kSignedOut)
      EXPECT_EQ(dir_now, paths.recordings_root / ".signed-out");
    if (c.kind == RecordingsScope::Kind::kUnscoped) EXPECT_EQ(dir_now, paths.recordings_root);
    // Every kAccount row has session text, so dereferencing the optional is fine here. Only the "
    // ABC " row has a known folder name to compare.
    if (c.kind == RecordingsScope::Kind::kAccount && c.session_text->find("ABC") != std::string::npos)
      EXPECT_EQ(dir_now, paths.recordings_root / "acc_ba7816bf8f01cfea");
    bool loaded_line = false;
    for (const auto& l : console.out_lines())
      loaded_line |= l.starts_with("[GalvoRue] Session loaded from: ");
    EXPECT_EQ(loaded_line, c.session_line) << c.name;
  }
}

// The guard is left by a thrown exception instead of going out of scope normally. After that the
// recordings directory falls back to the plain root.
TEST(CurrentRecordingsDir, PoisonedScopeGivesTheRoot) {
  CapturingConsole console;
  TempDir dir;
  MapEnv env;
  auto state = AppState::create(env, AppPaths{dir / "d", dir / "r"}, BuiltinSettings{});
  try {
    auto g = state->recordings_scope.lock();
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(current_recordings_dir(*state), dir / "r");
}

// The root path is an existing regular file, so creating directories under it fails. Two error
// lines are expected, the root step first and then the scoped directory step, and the returned
// error repeats the second.
TEST(EnsureRecordingsDir, ReportsTheFailingStep) {
  CapturingConsole console;
  TempDir dir;
  write_text(dir / "root-is-a-file", "x");
  MapEnv env;
  auto state = AppState::create(env, AppPaths{dir / "d", dir / "root-is-a-file"}, BuiltinSettings{});
  auto ensured = ensure_recordings_dir(*state);
  ASSERT_FALSE(ensured);
  EXPECT_TRUE(ensured.error().starts_with("Failed to create recordings directory: ")) << ensured.error();
  auto errs = console.err_lines();
  ASSERT_EQ(errs.size(), 2u);
  EXPECT_TRUE(errs[0].starts_with("[GalvoRue] Failed to create recordings root directory: "));
  EXPECT_TRUE(errs[1].starts_with("[GalvoRue] Failed to create recordings directory: "));
}

}  // namespace
}  // namespace galvorue
