/*
 * Drives the session, note-type and recording-context commands through a real dispatcher, over a
 * state kept in a temp folder. Each test checks the replies, the session file, the state cells,
 * and how poisoned cells and failed folder creation are met. The fixture builds everything in
 * rebuild(), which a test may call again with its own environment. call() only sees replies
 * delivered before invoke returns.
 */
#include <gtest/gtest.h>

#include <future>

#include "app/note_settings.h"
#include "app/recording_context_store.h"
#include "app/sign_in.h"
#include "startup/command_table.h"
#include "support/fake_app_handle.h"
#include "support/fakes.h"
#include "support/poison.h"
#include "util/text.h"

namespace galvorue {
namespace {

using testing::CapturingConsole;
using testing::FakeAppHandle;
using testing::TempDir;
using testing::write_text;

using testing::poison;

class AppCommandsTest : public ::testing::Test {
 protected:
  // Every test starts from an empty environment; rebuild replaces state, handle and dispatcher
  // together, so the dispatcher never holds an older state.
  AppCommandsTest() { rebuild(MapEnv{}); }
  void rebuild(const MapEnv& env) {
    // Data and recordings go to dir/d and dir/r, which the tests then inspect directly.
    state = AppState::create(env, AppPaths{dir / "d", dir / "r"}, BuiltinSettings{});
    app = std::make_shared<FakeAppHandle>();
    dispatcher = std::make_unique<Dispatcher>(state, app);
    register_all_commands(*dispatcher);
  }
  Result<Json> call(std::string_view name, std::string_view args = "{}") {
    // Stays "no reply" if the command answers later; the callback holds a reference to this local,
    // so it must run before call() returns.
    Result<Json> reply = Err("no reply");
    dispatcher->invoke(name, parse_strict(args).value(), [&](Result<Json> r) { reply = std::move(r); });
    return reply;
  }
  std::filesystem::path session_file() const { return state->session_path; }

  CapturingConsole console;
  // Declared before state and dispatcher, so the temp folder is removed only after they are
  // destroyed.
  TempDir dir;
  std::shared_ptr<AppState> state;
  std::shared_ptr<FakeAppHandle> app;
  // Declared last, so it is destroyed first, before the state and handle it uses.
  std::unique_ptr<Dispatcher> dispatcher;
};

// Token and email are trimmed, but the email keeps its case in the file. The file is two-space
// JSON with mode 0600. The account folder is made on disk, and get_session reports only the email.
TEST_F(AppCommandsTest, SetSessionStoresTrimmedTokenAndScopesByEmail) {
  ASSERT_TRUE(call("set_session", R"({"payload":{"token":"  tok \n","email":" ABC "}})"));
  EXPECT_EQ(testing::read_text(session_file()), "{\n  \"token\": \"tok\",\n  \"email\": \"ABC\"\n}");
  EXPECT_EQ(testing::file_mode(session_file()), 0600u);
  EXPECT_EQ(state->api_token.read().value(), "tok");
  // "abc" in the app-state tests gives this same folder, so the folder name does not depend on the
  // email's case.
  EXPECT_EQ(state->recordings_scope.read().value(), RecordingsScope::account("acc_ba7816bf8f01cfea"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "r" / "acc_ba7816bf8f01cfea"));
  EXPECT_EQ(to_compact(call("get_session").value()), R"({"email":"ABC"})");
}

// A blank, null or absent email each write null and leave the recordings unscoped; the file is
// rewritten on every pass.
TEST_F(AppCommandsTest, EmailBlankNullOrAbsentIsUnscoped) {
  for (const char* payload :
       {R"({"token":"t","email":"  "})", R"({"token":"t","email":null})", R"({"token":"t"})"}) {
    ASSERT_TRUE(call("set_session", std::string(R"({"payload":)") + payload + "}")) << payload;
    EXPECT_EQ(testing::read_text(session_file()), "{\n  \"token\": \"t\",\n  \"email\": null\n}") << payload;
    EXPECT_EQ(state->recordings_scope.read().value(), RecordingsScope::unscoped()) << payload;
  }
}

// A blank token is refused before anything changes, so the file, token and scope from the first
// call remain.
TEST_F(AppCommandsTest, BlankTokenChangesNothing) {
  ASSERT_TRUE(call("set_session", R"({"payload":{"token":"first","email":"a@b.c"}})"));
  auto before_file = testing::read_text(session_file());
  auto before_scope = state->recordings_scope.read().value();
  auto r = call("set_session", R"({"payload":{"token":" \t ","email":"x@y.z"}})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Token cannot be empty");
  EXPECT_EQ(testing::read_text(session_file()), before_file);
  EXPECT_EQ(state->api_token.read().value(), "first");
  EXPECT_EQ(state->recordings_scope.read().value(), before_scope);
}

// A token taken from the environment at creation is replaced, not kept, once set_session succeeds.
TEST_F(AppCommandsTest, SetSessionReplacesAnEnvironmentToken) {
  rebuild(MapEnv{{"GALVORUE_BACKEND_BEARER_TOKEN", "env"}});
  ASSERT_TRUE(call("set_session", R"({"payload":{"token":"mine"}})"));
  EXPECT_EQ(state->api_token.read().value(), "mine");
}

// get_session reads the file afresh. No file or a blank token gives null, and the email is
// reported as stored, untrimmed. Further keys are dropped, and text that does not parse gives an
// error naming the line.
TEST_F(AppCommandsTest, GetSessionTable) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::optional<std::string> result;  // compact JSON, or nullopt for an error
  } cases[] = {
      {"no file", std::nullopt, "null"},
      {"blank token", R"({"token":"  ","email":"a"})", "null"},
      {"email untrimmed", R"({"token":"t","email":" A@B.c "})", R"({"email":" A@B.c "})"},
      {"further keys not reported", R"({"token":"t","extra":{"a":1}})", R"({"email":null})"},
      {"not JSON", "{token", std::nullopt},
  };
  for (const auto& c : cases) {
    // Removed before each case, so a case without a file really sees none.
    std::filesystem::remove(session_file());
    if (c.file) write_text(session_file(), *c.file);
    auto r = call("get_session");
    if (c.result) {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      EXPECT_EQ(to_compact(*r), *c.result) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_TRUE(r.error().starts_with("Invalid session file: ")) << r.error();
      EXPECT_NE(r.error().find("line 1"), std::string::npos) << r.error();
    }
  }
}

// While is_recording is true, clearing keeps the current recording path but drops the last one.
// Once recording stops, a second clear drops the current path too.
TEST_F(AppCommandsTest, ClearSessionSignsOutButKeepsARunningRecordingsPath) {
  ASSERT_TRUE(call("set_session", R"({"payload":{"token":"t","email":"a@b.c"}})"));
  ASSERT_TRUE(call("set_recording_context", R"({"payload":{"session_id":"s1"}})"));
  state->current_recording_path.set_if_ok(std::filesystem::path("/rec/now.ogg.age"));
  state->last_recording_path.set_if_ok(std::filesystem::path("/rec/last.ogg.age"));
  state->is_recording.set_if_ok(true);

  ASSERT_EQ(call("clear_session").value(), Json(nullptr));
  EXPECT_FALSE(std::filesystem::exists(session_file()));
  EXPECT_EQ(state->api_token.read().value(), std::nullopt);
  EXPECT_EQ(state->recording_context.read().value(), std::nullopt);
  EXPECT_EQ(state->current_recording_path.read().value(), std::filesystem::path("/rec/now.ogg.age"));
  EXPECT_EQ(state->last_recording_path.read().value(), std::nullopt);
  EXPECT_EQ(state->recordings_scope.read().value(), RecordingsScope::signed_out());
  // Signing out still moves recordings to a folder of their own, created at once.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "r" / ".signed-out"));
  EXPECT_EQ(call("get_session").value(), Json(nullptr));

  state->is_recording.set_if_ok(false);
  ASSERT_TRUE(call("clear_session"));
  EXPECT_EQ(state->current_recording_path.read().value(), std::nullopt);
}

// set_session changes the token and the file before it tries the folder, so the failure is
// reported after the state has already changed. clear_session fails on the same folder but still
// drops the token.
TEST_F(AppCommandsTest, EnsureFailureAfterTheStateChanged) {
  // The recordings root becomes a file: the folder of the new scope cannot be made.
  std::filesystem::remove_all(dir / "r");
  write_text(dir / "r", "not a folder");
  auto r = call("set_session", R"({"payload":{"token":"t","email":"a@b.c"}})");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to create recordings directory: ")) << r.error();
  EXPECT_EQ(state->api_token.read().value(), "t");
  EXPECT_TRUE(std::filesystem::exists(session_file()));
  auto cleared = call("clear_session");
  ASSERT_FALSE(cleared);
  EXPECT_EQ(state->api_token.read().value(), std::nullopt);
}

// With the token and scope cells poisoned, both commands still succeed, and the session file is
// still written and removed.
TEST_F(AppCommandsTest, PoisonedCellsAreSkippedBySessionCommands) {
  poison(state->api_token);
  poison(state->recordings_scope);
  ASSERT_TRUE(call("set_session", R"({"payload":{"token":"t"}})"));
  ASSERT_TRUE(call("clear_session"));
  EXPECT_FALSE(std::filesystem::exists(session_file()));
}

// Note types are trimmed and lower-cased. Only the two allowed names are kept, and a refused input
// leaves the previous value.
TEST_F(AppCommandsTest, NoteTypeNormalisationTable) {
  struct Case {
    const char* in;
    std::optional<std::string> stored;
  } cases[] = {
      {" Intake_Note ", "intake_note"},
      {"PROGRESS_NOTE", "progress_note"},
      {"\\tintake_note\\n", "intake_note"},
      {"INTA\\u212AE_NOTE", "intake_note"},
      {"progress note", std::nullopt},
      {"intake", std::nullopt},
      {"soap", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    auto before = call("get_default_note_type").value();
    // The input is spliced raw into the JSON text, which is why the cases write tabs, newlines and
    // the Kelvin sign as JSON escapes.
    auto r = call("set_default_note_type", std::string(R"({"noteType":")") + c.in + "\"}");
    if (c.stored) {
      ASSERT_TRUE(r) << c.in;
      EXPECT_EQ(*r, Json(*c.stored)) << c.in;
      EXPECT_EQ(call("get_default_note_type").value(), Json(*c.stored));
    } else {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.error(), "Invalid note type. Allowed: progress_note, intake_note");
      EXPECT_EQ(call("get_default_note_type").value(), before);
    }
  }
  // A non-string noteType fails as well.
  EXPECT_FALSE(call("set_default_note_type", R"({"noteType":5})"));
}

// Each getter of a poisoned cell reports the lock error, yet the setters of the same cells still
// answer success.
TEST_F(AppCommandsTest, PoisonedLocksPerCommand) {
  poison(state->default_note_type);
  poison(state->backend_model);
  poison(state->recording_context);
  const std::string lock_error = "Lock error: poisoned lock: another task failed inside";
  EXPECT_EQ(call("get_default_note_type").error(), lock_error);
  EXPECT_EQ(call("get_backend_model").error(), lock_error);
  EXPECT_EQ(call("get_recording_context").error(), lock_error);
  EXPECT_EQ(call("set_default_note_type", R"({"noteType":"intake_note"})").value(), Json("intake_note"));
  EXPECT_EQ(call("set_recording_context", R"({"payload":{"session_id":"s","summary_type":"DAP"}})").value(),
            Json(nullptr));
}

// Fields are trimmed and a blank one becomes null; unknown keys are ignored. summary_type also
// becomes the backend model, and a later set replaces the whole context, with fields it omits
// becoming null.
TEST_F(AppCommandsTest, RecordingContextIsTrimmedAndReplacedWhole) {
  EXPECT_EQ(call("get_recording_context").value(), Json(nullptr));
  ASSERT_TRUE(call("set_recording_context",
                   R"({"payload":{"session_id":" s1 ","patient_folder_id":"7","patient_folder_name":"  ",)"
                   R"("return_url":null,"note_type":" intake ","summary_type":" Dap ","unknown":[1]}})"));
  EXPECT_EQ(to_compact(call("get_recording_context").value()),
            R"({"session_id":"s1","patient_folder_id":"7","patient_folder_name":null,"return_url":null,)"
            R"("note_type":"intake","summary_type":"Dap"})");
  EXPECT_EQ(call("get_backend_model").value(), Json("Dap"));

  ASSERT_TRUE(call("set_recording_context", R"({"payload":{"session_id":"s2"}})"));
  EXPECT_EQ(to_compact(call("get_recording_context").value()),
            R"({"session_id":"s2","patient_folder_id":null,"patient_folder_name":null,"return_url":null,)"
            R"("note_type":null,"summary_type":null})");
}

// A null session_id is accepted, unlike a blank one.
TEST_F(AppCommandsTest, ANullSessionIdSetsAContextWithoutABackendSession) {
  ASSERT_TRUE(call("set_recording_context",
                   R"({"payload":{"session_id":null,"patient_folder_id":"b-7","patient_folder_name":"Bob",)"
                   R"("return_url":null,"note_type":"intake_note","summary_type":null}})"));
  EXPECT_EQ(to_compact(call("get_recording_context").value()),
            R"({"session_id":null,"patient_folder_id":"b-7","patient_folder_name":"Bob","return_url":null,)"
            R"("note_type":"intake_note","summary_type":null})");
}

// A blank session_id is refused only after summary_type has been taken as the backend model. A
// duplicate key or a missing session_id are also refused.
TEST_F(AppCommandsTest, BlankSessionIdFailsButTheSummaryModelIsStillTaken) {
  ASSERT_TRUE(call("set_recording_context", R"({"payload":{"session_id":"keep"}})"));
  auto r = call("set_recording_context", R"({"payload":{"session_id":"  ","summary_type":"BIRP"}})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "session_id is required");
  EXPECT_EQ(call("get_recording_context").value()["session_id"], Json("keep"));
  EXPECT_EQ(call("get_backend_model").value(), Json("BIRP"));
  EXPECT_FALSE(call("set_recording_context", R"({"payload":{"session_id":"a","session_id":"b"}})"));
  EXPECT_FALSE(call("set_recording_context", R"({"payload":{}})"));
}

// A context serves a recording whose sidecar must be written: a field too long for that
// is refused before anything changes, the summary model included. The length counted is
// the stored one, in bytes.
TEST_F(AppCommandsTest, AFieldLongerThanOneKibibyteIsRefusedByName) {
  struct Case {
    std::string name;
    std::string key;
    std::string value;
    std::optional<std::string> error;  // none: taken
  };
  // Builds n copies of piece; the byte counts below follow from it.
  auto repeat = [](std::string_view piece, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  // The bound counts stored bytes after trimming. 1024 s with blanks around it is 1024. 512
  // two-byte é make 1024, and 342 three-byte € make 1026. The 17-byte prefix plus 1008 r makes
  // 1025.
  const std::vector<Case> cases = {
      {"a session id at the bound, blanks around it", "session_id", "  " + repeat("s", 1024) + " \n", {}},
      {"a session id one byte over", "session_id", repeat("s", 1025),
       "session_id is too long: at most 1024 bytes, 1025 given"},
      {"a link's session id of 70 KB", "session_id", repeat("7", 70'000),
       "session_id is too long: at most 1024 bytes, 70000 given"},
      {"a client folder id", "patient_folder_id", repeat("1", 1025),
       "patient_folder_id is too long: at most 1024 bytes, 1025 given"},
      {"a client name of two-byte letters at the bound", "patient_folder_name", repeat("\u00e9", 512), {}},
      {"a client name of three-byte signs over it", "patient_folder_name", repeat("\u20ac", 342),
       "patient_folder_name is too long: at most 1024 bytes, 1026 given"},
      {"a return address", "return_url", "https://web.test/" + repeat("r", 1008),
       "return_url is too long: at most 1024 bytes, 1025 given"},
      {"a note type", "note_type", repeat("n", 2048),
       "note_type is too long: at most 1024 bytes, 2048 given"},
      {"a summary type", "summary_type", repeat("m", 1025),
       "summary_type is too long: at most 1024 bytes, 1025 given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from session id "before" and model SOAP, so a refusal can be shown to leave
    // both alone.
    ASSERT_TRUE(
        call("set_recording_context", R"({"payload":{"session_id":"before","summary_type":"SOAP"}})"));
    // Built as Json, so long and non-ASCII values are escaped correctly in the arguments.
    Json payload = {{"session_id", "s"}};
    payload[c.key] = c.value;
    auto r = call("set_recording_context", Json{{"payload", payload}}.dump());
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
      EXPECT_EQ(call("get_recording_context").value()["session_id"], Json("before"));
      EXPECT_EQ(call("get_backend_model").value(), Json("SOAP"));
    } else {
      ASSERT_TRUE(r) << r.error();
      // The stored value is the input trimmed.
      EXPECT_EQ(call("get_recording_context").value()[c.key], Json(trimmed(c.value)));
    }
  }
}

}  // namespace
}  // namespace galvorue
