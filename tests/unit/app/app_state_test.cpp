/*
 * Checks AppState::create and the desktop preference helpers. The tests cover how settings come
 * from the environment, the built-in values and the fallbacks, which folders are made and with
 * which modes, what is printed, and how preferences are read, saved and reloaded. Each test builds
 * its state in a fresh temp folder and captures the console.
 */
#include "app/app_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/desktop_prefs.h"
#include "foundation/backend_log.h"
#include "support/fakes.h"
#include "util/os_error.h"

namespace galvorue {
namespace {

using testing::CapturingConsole;
using testing::TempDir;
using testing::write_text;

// A model variable set to empty is kept as empty, while a blank backend URL falls back to the
// built-in one. The web URL and key id are taken untrimmed, and the other cells start at their
// defaults.
TEST(AppStateCreate, SettingsFromEnvironmentBuildAndFallbacks) {
  CapturingConsole console;
  TempDir dir;
  MapEnv env{{"GALVORUE_BACKEND_MODEL", ""},
             {"GALVORUE_BACKEND_KEY_ID", " k1 "},
             {"GALVORUE_BACKEND_URL", "  "},
             {"GALVORUE_WEB_URL", " https://web.example "}};
  BuiltinSettings builtin{"https://api.example", "https://web-builtin.example", "https://second.example",
                          "age1builtin"};
  auto s = AppState::create(env, AppPaths{dir / "d", dir / "r"}, builtin);
  EXPECT_EQ(s->backend_url, "https://api.example");
  EXPECT_EQ(s->upload_path, "/api/upload");
  EXPECT_EQ(s->age_public_key, "age1builtin");
  EXPECT_EQ(s->web_url, " https://web.example ");
  EXPECT_EQ(s->key_id, " k1 ");
  EXPECT_EQ(s->backend_model.read().value(), "");
  EXPECT_EQ(s->default_note_type.read().value(), "progress_note");
  EXPECT_EQ(s->current_device.read().value(), "No device");
  EXPECT_EQ(s->gain.read().value(), 1.0f);
  EXPECT_TRUE(s->auto_send_to_transcription.read().value());
  EXPECT_EQ(s->session_path, dir / "d" / "session.json");
}

// With nothing built in, the backend falls back to a local address and the unset model to SOAP. A
// blank key id counts as absent.
TEST(AppStateCreate, FallbacksWhenNothingIsSet) {
  CapturingConsole console;
  TempDir dir;
  MapEnv env{{"GALVORUE_BACKEND_KEY_ID", "  "}};
  auto s = AppState::create(env, AppPaths{dir / "d", dir / "r"},
                            BuiltinSettings{"", "", "https://second.example", ""});
  EXPECT_EQ(s->backend_url, "http://127.0.0.1:8080");
  EXPECT_EQ(s->age_public_key, "");
  EXPECT_EQ(s->web_url, "https://second.example");
  EXPECT_EQ(s->key_id, std::nullopt);
  EXPECT_EQ(s->backend_model.read().value(), "SOAP");
}

// Each row checks one step of the order, and a blank value counts as unset both in the environment
// and in the build.
TEST(AppStateCreate, WebUrlIsTheEnvironmentsThenTheBuildsThenTheBuiltInBackendThenTheSecondAddress) {
  struct Case {
    const char* name;
    std::optional<std::string> env;
    std::string builtin_backend;
    std::string builtin_web;
    std::string expected;
  } cases[] = {
      {"nothing built in", std::nullopt, "", "", "https://second.example"},
      {"only the backend built in", std::nullopt, "https://api.example", "", "https://api.example"},
      {"a blank built-in web URL", std::nullopt, "https://api.example", "  ", "https://api.example"},
      {"both built in", std::nullopt, "https://api.example", "https://web.example", "https://web.example"},
      {"the environment wins", "https://env.example", "https://api.example", "", "https://env.example"},
      {"a blank variable", " ", "https://api.example", "", "https://api.example"},
  };
  for (const auto& c : cases) {
    CapturingConsole console;
    TempDir dir;
    MapEnv env;
    if (c.env) env.set("GALVORUE_WEB_URL", *c.env);
    auto s =
        AppState::create(env, AppPaths{dir / "d", dir / "r"},
                         BuiltinSettings{c.builtin_backend, c.builtin_web, "https://second.example", ""});
    EXPECT_EQ(s->web_url, c.expected) << c.name;
  }
}

// The state folder, the recordings root and the account folder all get mode 0700. Loading a
// session prints exactly two lines.
TEST(AppStateCreate, CreatesFoldersWithPrivateStateFolderAndPrintsItsLines) {
  CapturingConsole console;
  TempDir dir;
  write_text(dir / "d" / "session.json", R"({"token":"t","email":"abc"})");
  MapEnv env;
  auto s = AppState::create(env, AppPaths{dir / "d", dir / "r"}, BuiltinSettings{});
  EXPECT_EQ(testing::file_mode(dir / "d"), 0700u);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "r" / "acc_ba7816bf8f01cfea"));
  // Recordings and sidecars name clients: their folders are the owner's alone.
  EXPECT_EQ(testing::file_mode(dir / "r"), 0700u);
  EXPECT_EQ(testing::file_mode(dir / "r" / "acc_ba7816bf8f01cfea"), 0700u);
  auto out = console.out_lines();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], "[GalvoRue] Session loaded from: " + (dir / "d" / "session.json").string());
  EXPECT_EQ(out[1],
            "[GalvoRue] Recordings will be saved to: " + (dir / "r" / "acc_ba7816bf8f01cfea").string());
  // No console line, on either stream, may hold the token in quotes.
  for (const auto& l : console.all_lines()) EXPECT_EQ(l.find("\"t\""), std::string::npos);
}

// Folders that already exist with mode 0755 are narrowed to 0700, not only new ones.
TEST(AppStateCreate, NarrowsRecordingsFoldersMadeWithTheUsualMode) {
  CapturingConsole console;
  TempDir dir;
  std::filesystem::create_directories(dir / "r" / "acc_ba7816bf8f01cfea");
  ::chmod((dir / "r").c_str(), 0755);
  ::chmod((dir / "r" / "acc_ba7816bf8f01cfea").c_str(), 0755);
  write_text(dir / "d" / "session.json", R"({"token":"t","email":"abc"})");
  MapEnv env;
  auto s = AppState::create(env, AppPaths{dir / "d", dir / "r"}, BuiltinSettings{});
  EXPECT_EQ(testing::file_mode(dir / "r"), 0700u);
  EXPECT_EQ(testing::file_mode(dir / "r" / "acc_ba7816bf8f01cfea"), 0700u);
}

// The kernel refuses to change the mode of a process folder, to root as well: the token
// folder is then used as it is, and the user is told on standard error and in backend.log.
TEST(AppStateCreate, ATokenFolderThatCannotBeRestrictedIsReported) {
  CapturingConsole console;
  TempDir dir;
  set_backend_log_dir(dir / "logs");
  MapEnv env;
  auto s = AppState::create(env, AppPaths{"/proc/self/fd", dir / "r"}, BuiltinSettings{});
  const std::string text =
      "Failed to restrict the app data directory /proc/self/fd to its owner: " + os_error_text(EPERM);
  EXPECT_THAT(console.err_lines(), ::testing::ElementsAre("[GalvoRue] " + text));
  EXPECT_THAT(testing::read_text(backend_log_path()), ::testing::HasSubstr("[ERROR] " + text + "\n"));
}

// Each flag defaults to true and is taken only as a JSON boolean. Unknown keys are fine, but a
// non-boolean value, a duplicate key, trailing text, non-JSON or empty text make both flags fall
// back.
TEST(DesktopPrefs, ReadingTable) {
  struct Case {
    const char* text;
    bool system_audio, avoid_bt;
  } cases[] = {
      {R"({"record_system_audio":false})", false, true},
      {R"({"record_system_audio":false,"avoid_bluetooth_input":false})", false, false},
      {R"({"record_system_audio":false,"avoid_bluetooth_input":3})", true, true},
      {R"({"record_system_audio":false,"record_system_audio":false})", true, true},
      {R"({"record_system_audio":false} x)", true, true},
      {R"({"other":1,"avoid_bluetooth_input":false})", true, false},
      {"not json", true, true},
      {"", true, true},
  };
  for (const auto& c : cases) {
    auto p = parse_desktop_prefs(c.text);
    EXPECT_EQ(p.record_system_audio, c.system_audio) << c.text;
    EXPECT_EQ(p.avoid_bluetooth_input, c.avoid_bt) << c.text;
  }
}

TEST(DesktopPrefs, SaveWritesBothFlagsInOrderAndPoisonReadsTrue) {
  CapturingConsole console;
  TempDir dir;
  MapEnv env;
  auto s = AppState::create(env, AppPaths{dir / "d", dir / "r"}, BuiltinSettings{});
  s->record_system_audio.set_if_ok(false);
  // Throwing while the guard is held poisons the cell, though false was written first.
  try {
    auto g = s->avoid_bluetooth_input.lock();
    **g = false;
    throw 1;
  } catch (int) {
  }
  // The poisoned cell is saved as true, and a new state reads both flags back from the file.
  ASSERT_TRUE(save_desktop_prefs(*s));
  EXPECT_EQ(testing::read_text(dir / "d" / "desktop_prefs.json"),
            "{\n  \"record_system_audio\": false,\n  \"avoid_bluetooth_input\": true\n}");

  auto again = AppState::create(env, AppPaths{dir / "d", dir / "r"}, BuiltinSettings{});
  EXPECT_FALSE(again->record_system_audio.read().value());
  EXPECT_TRUE(again->avoid_bluetooth_input.read().value());
}

// The data folder lies under a plain file, so the save must fail. Its error is the bare system
// text, and the value in memory is left as set.
TEST(DesktopPrefs, SaveFailureReturnsTheBareSystemText) {
  CapturingConsole console;
  TempDir dir;
  write_text(dir / "blocker", "x");
  MapEnv env;
  auto s = AppState::create(env, AppPaths{dir / "blocker" / "d", dir / "r"}, BuiltinSettings{});
  s->record_system_audio.set_if_ok(false);
  auto saved = save_desktop_prefs(*s);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().find("Failed"), std::string::npos) << saved.error();
  EXPECT_FALSE(s->record_system_audio.read().value());
}

}  // namespace
}  // namespace galvorue
