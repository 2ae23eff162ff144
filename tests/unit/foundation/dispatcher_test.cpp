/*
 * Checks the Dispatcher, which looks up a command by name, reads its arguments, runs its body
 * directly or as a task, and replies once through a callback. The fixture builds an AppState in a
 * temporary folder and a FakeAppHandle whose task queue runs the async commands. call() invokes a
 * command and waits for its reply. The tests cover exact name lookup, the argument readers and
 * their error prefix, and the order of log line, body, hook event and reply for recording
 * commands. They also cover async commands returning before their task, a panicking task still
 * replying, and payloads that must be objects.
 */
#include "foundation/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "startup/command_table.h"
#include "support/fake_app_handle.h"
#include "support/fakes.h"

namespace galvorue {
namespace {

using testing::CapturingConsole;
using testing::FakeAppHandle;
using testing::TempDir;

class DispatcherTest : public ::testing::Test {
 protected:
  // dir is usable here because members are constructed before the constructor body runs. The
  // environment is empty, so nothing is read from the real one.
  DispatcherTest() {
    MapEnv env;
    state = AppState::create(env, AppPaths{dir / "d", dir / "r"}, BuiltinSettings{});
    app = std::make_shared<FakeAppHandle>();
    dispatcher = std::make_unique<Dispatcher>(state, app);
  }

  // Calls a command and waits for its one reply, wherever it comes from.
  Result<Json> call(std::string_view name, std::string_view args = "{}") {
    // The promise carries the reply out of the callback, which an async command runs from its task
    // rather than inside invoke.
    std::promise<Result<Json>> promise;
    auto future = promise.get_future();
    int replies = 0;
    dispatcher->invoke(name, parse_strict(args).value(), [&](Result<Json> r) {
      ++replies;
      promise.set_value(std::move(r));
    });
    // The 10-second bound turns a missing reply into a failed expectation. wait_idle then lets the
    // command's task end before the next call.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    app->tasks_.wait_idle();
    // Counting the replies catches a command that answers more than once.
    EXPECT_EQ(replies, 1);
    return future.get();
  }

  CapturingConsole console;
  TempDir dir;
  std::shared_ptr<AppState> state;
  std::shared_ptr<FakeAppHandle> app;
  std::unique_ptr<Dispatcher> dispatcher;
};

// Lookup is exact: a change of case, a trailing space, a prefix, a longer name and the empty name
// all miss. invoke then returns false and still replies with "Command <name> not found".
TEST_F(DispatcherTest, NamesMatchExactly) {
  dispatcher->add_sync("get_thing", [](const Args&, CommandContext&) -> Result<Json> { return Json(1); });
  for (const char* name : {"Get_thing", "get_thing ", "get_thin", "get_things", ""}) {
    bool handled = true;
    // The reply starts out as a success, so ASSERT_FALSE proves the callback really ran with an
    // error.
    Result<Json> reply = Json(nullptr);
    handled = dispatcher->invoke(name, Json::object(), [&](Result<Json> r) { reply = std::move(r); });
    EXPECT_FALSE(handled) << name;
    ASSERT_FALSE(reply) << name;
    EXPECT_EQ(reply.error(), "Command " + std::string(name) + " not found");
  }
  EXPECT_EQ(call("get_thing").value(), Json(1));
}

// Both permission commands answer true, whether they get no arguments or unrelated ones.
TEST_F(DispatcherTest, PermissionCommandsAnswerTrueWhateverTheArguments) {
  register_all_commands(*dispatcher);
  for (const char* name : {"ensure_microphone_permission", "ensure_screen_recording_permission"}) {
    EXPECT_EQ(call(name, "{}").value(), Json(true));
    EXPECT_EQ(call(name, R"({"x":[1,2],"y":"z"})").value(), Json(true));
  }
}

// opt_u32 takes integers from 0 to 4294967295, with null or absent meaning none. It refuses 160.0,
// -1, 2.5, a string and 2^32. f32 prints an integer 2 as 2.0, and opt_f64 prints 12 as 12.0.
// boolean refuses the string "true". Arguments are read in the body's order, so finalize names
// path before it ever looks at durationMinutes.
TEST_F(DispatcherTest, ArgumentKindsTable) {
  // Each body echoes what its reader gave.
  dispatcher->add_sync("tail", [](const Args& a, CommandContext&) -> Result<Json> {
    auto n = a.opt_u32("maxLines");
    if (!n) return std::unexpected(n.error());
    return *n ? Json(**n) : Json("none");
  });
  dispatcher->add_sync("gain", [](const Args& a, CommandContext&) -> Result<Json> {
    auto g = a.f32("gain");
    if (!g) return std::unexpected(g.error());
    return json_f32(*g);
  });
  dispatcher->add_sync("delete", [](const Args& a, CommandContext&) -> Result<Json> {
    auto p = a.str("path");
    if (!p) return std::unexpected(p.error());
    auto d = a.boolean("deleteFile");
    if (!d) return std::unexpected(d.error());
    return Json(*d);
  });
  dispatcher->add_sync("finalize", [](const Args& a, CommandContext&) -> Result<Json> {
    auto p = a.str("path");
    if (!p) return std::unexpected(p.error());
    auto m = a.opt_f64("durationMinutes");
    if (!m) return std::unexpected(m.error());
    return *m ? Json(**m) : Json("none");
  });
  dispatcher->add_sync("device", [](const Args& a, CommandContext&) -> Result<Json> {
    auto d = a.opt_str("deviceId");
    if (!d) return std::unexpected(d.error());
    return *d ? Json(**d) : Json("none");
  });

  struct Case {
    const char* command;
    const char* args;
    std::optional<std::string> result;  // compact JSON, or nullopt for an argument error
    const char* error_key = "";
  } cases[] = {
      {"tail", R"({"maxLines":160})", "160"},
      {"tail", R"({"maxLines":0})", "0"},
      {"tail", R"({"maxLines":4294967295})", "4294967295"},
      {"tail", R"({"maxLines":null})", "\"none\""},
      {"tail", R"({})", "\"none\""},
      {"tail", R"({"maxLines":160.0})", std::nullopt, "maxLines"},
      {"tail", R"({"maxLines":-1})", std::nullopt, "maxLines"},
      {"tail", R"({"maxLines":2.5})", std::nullopt, "maxLines"},
      {"tail", R"({"maxLines":"160"})", std::nullopt, "maxLines"},
      {"tail", R"({"maxLines":4294967296})", std::nullopt, "maxLines"},
      {"gain", R"({"gain":2})", "2.0"},
      {"gain", R"({"gain":3.3})", "3.3"},
      {"gain", R"({"gain":"2"})", std::nullopt, "gain"},
      {"gain", R"({})", std::nullopt, "gain"},
      {"delete", R"({"path":"a","deleteFile":true})", "true"},
      {"delete", R"({"path":"a","deleteFile":"true"})", std::nullopt, "deleteFile"},
      {"delete", R"({"path":"a"})", std::nullopt, "deleteFile"},
      {"finalize", R"({"path":"a","durationMinutes":0.5})", "0.5"},
      {"finalize", R"({"path":"a","durationMinutes":12})", "12.0"},
      {"finalize", R"({"path":"a","durationMinutes":null})", "\"none\""},
      {"finalize", R"({"durationMinutes":"not read"})", std::nullopt, "path"},
      {"device", R"({"deviceId":null})", "\"none\""},
      {"device", R"({})", "\"none\""},
      {"device", R"({"deviceId":5})", std::nullopt, "deviceId"},
      {"device", R"({"deviceId":"Mic"})", "\"Mic\""},
  };
  for (const auto& c : cases) {
    auto r = call(c.command, c.args);
    std::string label = std::string(c.command) + " " + c.args;
    if (c.result) {
      ASSERT_TRUE(r) << label << ": " << r.error();
      EXPECT_EQ(to_compact(*r), *c.result) << label;
    } else {
      ASSERT_FALSE(r) << label;
      // Only the prefix naming the key and the command is fixed; the text after the colon comes
      // from the reader.
      EXPECT_TRUE(r.error().starts_with("invalid args `" + std::string(c.error_key) + "` for command `" +
                                        c.command + "`: "))
          << label << ": " << r.error();
    }
  }
}

// For a recording command with hooks, the dispatcher logs "Command: <name> invoked" first, then
// runs the body, then the after-hook, then replies.
TEST_F(DispatcherTest, RecordingCommandOrderIsLogLineBodyEventReply) {
  dispatcher->add_sync(
      "start_recording",
      [this](const Args&, CommandContext&) -> Result<Json> {
        // The body reads the console's last line to show that the log line was written before it
        // ran.
        app->note(console.out_lines().back() == "[GalvoRue] Command: start_recording invoked"
                      ? "body after log line"
                      : "body before log line");
        return Json(true);
      },
      CommandHooks{true, [](CommandContext& c) { c.app->emit("recording-status-changed", Json::object()); }});
  dispatcher->invoke("start_recording", Json::object(),
                     [this](Result<Json> r) { app->note("reply:" + to_compact(*r)); });
  EXPECT_EQ(app->timeline(), (std::vector<std::string>{"body after log line",
                                                       "event:recording-status-changed", "reply:true"}));
}

// The after-hook runs only when the body answers true; a false answer or an error skips it. Each
// command is still logged exactly once.
TEST_F(DispatcherTest, RecordingCommandEmitsNothingOnFalseOrError) {
  int emitted = 0;
  auto after = [&](CommandContext&) { ++emitted; };
  dispatcher->add_sync(
      "pause_recording", [](const Args&, CommandContext&) -> Result<Json> { return Json(false); },
      CommandHooks{true, after});
  dispatcher->add_sync(
      "resume_recording", [](const Args&, CommandContext&) -> Result<Json> { return Err("x"); },
      CommandHooks{true, after});
  EXPECT_EQ(call("pause_recording").value(), Json(false));
  EXPECT_EQ(call("resume_recording").error(), "x");
  EXPECT_EQ(emitted, 0);
  auto out = console.out_lines();
  EXPECT_EQ(std::count(out.begin(), out.end(), "[GalvoRue] Command: pause_recording invoked"), 1);
  EXPECT_EQ(std::count(out.begin(), out.end(), "[GalvoRue] Command: resume_recording invoked"), 1);
}

// invoke on an async command returns true at once and the body runs as a task. A missing model
// makes that task reply with the argument error. The second call holds its body on released, which
// shows invoke did not wait for it.
TEST_F(DispatcherTest, AsyncCommandReturnsAtOnceAndItsTaskRepliesWithTheArgumentError) {
  std::promise<void> release;
  auto released = release.get_future().share();
  dispatcher->add_async("set_backend_model", [released](const Args& a, CommandContext&) -> Result<Json> {
    auto m = a.str("model");
    if (!m) return std::unexpected(m.error());
    released.wait();
    return Json(*m);
  });
  std::promise<Result<Json>> missing;
  EXPECT_TRUE(
      dispatcher->invoke("set_backend_model", Json::object(), [&](Result<Json> r) { missing.set_value(r); }));
  auto r = missing.get_future().get();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("invalid args `model` for command `set_backend_model`")) << r.error();

  std::promise<Result<Json>> slow;
  auto slow_future = slow.get_future();
  EXPECT_TRUE(dispatcher->invoke("set_backend_model", Json::parse(R"({"model":"dap"})"),
                                 [&](Result<Json> r) { slow.set_value(r); }));
  EXPECT_EQ(slow_future.wait_for(std::chrono::milliseconds(50)),
            std::future_status::timeout);  // invoke did not wait
  release.set_value();
  EXPECT_EQ(slow_future.get().value(), Json("dap"));
  // Waits for the released task to end, so it does not outlive the test.
  app->tasks_.wait_idle();
}

// With the panic hook silenced, a panicking async body still produces one error reply that names
// the command, instead of no reply.
TEST_F(DispatcherTest, AnAsyncTaskThatPanicsStillReplies) {
  set_panic_hook([](const PanicInfo&) {});
  dispatcher->add_async("boom", [](const Args&, CommandContext&) -> Result<Json> { panic("inside"); });
  auto r = call("boom");
  // The hook is cleared so the silencing does not carry into later tests.
  set_panic_hook(nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Command boom failed: its task ended unexpectedly");
}

// A payload argument must be a JSON object: an array is refused as a payload error. A wrong member
// type brings the parser's own wording after the prefix. In both cases the recording context stays
// unset.
TEST_F(DispatcherTest, PayloadsMustBeObjects) {
  register_all_commands(*dispatcher);
  auto as_array = call("set_session", R"({"payload":["tok","a@b.c"]})");
  ASSERT_FALSE(as_array);
  EXPECT_TRUE(as_array.error().starts_with("invalid args `payload` for command `set_session`"))
      << as_array.error();
  auto wrong_member =
      call("set_recording_context", R"({"payload":{"session_id":"s","patient_folder_id":5}})");
  ASSERT_FALSE(wrong_member);
  EXPECT_EQ(wrong_member.error(),
            "invalid args `payload` for command `set_recording_context`: invalid type: integer `5`, expected "
            "a string");
  EXPECT_EQ(state->recording_context.read().value(), std::nullopt);
}

}  // namespace
}  // namespace galvorue
