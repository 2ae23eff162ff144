/*
 * Drives BridgeRouter end to end with a fake app handle, the shipped configuration and a real
 * Dispatcher. Each page message passes the parser, then the access list and caller check, then
 * either the dispatcher's own commands or the built-in shell plugins. Each call must be answered
 * exactly once, and tasks run inline so their effects are visible when handle returns. The test
 * also checks which side effects reach the fake handle: window calls, emitted events and opened
 * URLs.
 */
#include <gtest/gtest.h>

#include "app/app_state.h"
#include "desktop/bridge/router.h"
#include "desktop/window_commands.h"
#include "support/fake_app_handle.h"
#include "support/fakes.h"

namespace galvorue {
namespace {

using testing::FakeAppHandle;
using testing::FakeAppHandleOptions;

// Tasks run inside spawn(), so what a command starts has ended when it returns.
constexpr FakeAppHandleOptions kInlineWithMain{.inline_tasks = true, .main_window = true};

// The three files are read once into statics and shared by every fixture instance.
AppConfig shipped_config() {
  auto read = [](const char* rel) { return testing::read_text(std::string(GALVORUE_SOURCE_DIR) + rel); };
  static const std::string app = read("/config/app.json"),
                           capability = read("/config/capabilities/main.json"),
                           sets = read("/config/permissions/defaults.json");
  return parse_app_config({app, capability, sets}).value();
}

class BridgeRouterTest : public ::testing::Test {
 protected:
  // echo returns the "text" argument and counts its runs, so a test can tell whether a call
  // reached the dispatcher.
  BridgeRouterTest() {
    dispatcher.add_sync("echo", [this](const Args& args, CommandContext&) -> Result<Json> {
      ++echo_runs;
      return args.str("text");
    });
  }

  // The reply envelope, parsed.
  Json call(const std::string& message, CallerInfo caller = {"main", true}) {
    std::optional<std::string> envelope;
    router.handle(message, caller, [&](std::string text) {
      EXPECT_FALSE(envelope) << "answered twice";
      envelope = std::move(text);
    });
    EXPECT_TRUE(envelope) << "no answer";
    return envelope ? Json::parse(*envelope) : Json();
  }
  static Json refused(const std::string& text) { return Json{{"ok", false}, {"error", text}}; }
  static Json value(Json v) { return Json{{"ok", true}, {"value", std::move(v)}}; }

  testing::CapturingConsole console;
  testing::TempDir dir;
  std::shared_ptr<FakeAppHandle> app = std::make_shared<FakeAppHandle>(kInlineWithMain);
  // Members are built in declaration order: state and app exist before the dispatcher that takes
  // them. The router is built after the config and events it is given pointers to.
  std::shared_ptr<AppState> state = AppState::create(MapEnv{}, app_paths_from(dir / "data", dir / "docs"));
  Dispatcher dispatcher{state, app};
  AppConfig config = shipped_config();
  EventRegistry events;
  BridgeRouter router{dispatcher,
                      FrameworkContext{&config, app.get(), &events, CurrentDeepLinks{std::nullopt}}};
  int echo_runs = 0;
};

TEST_F(BridgeRouterTest, OwnCommandsReachTheDispatcherFromTheEmbeddedPage) {
  EXPECT_EQ(call(R"({"cmd":"echo","args":{"text":"hi"}})"), value("hi"));
  EXPECT_EQ(call(R"({"cmd":"nope","args":{}})"), refused("Command nope not found"));
  // A missing required argument is reported with the argument name and command, not as a generic
  // failure.
  EXPECT_EQ(call(R"({"cmd":"echo","args":{}})")["error"],
            "invalid args `text` for command `echo`: command echo missing required key text");
}

TEST_F(BridgeRouterTest, OwnCommandsFromAnotherOriginNeverRun) {
  EXPECT_EQ(call(R"({"cmd":"echo","args":{"text":"hi"}})", {"main", false}),
            refused("Command echo not allowed by ACL"));
  // No run shows the origin check happens before dispatch, not after.
  EXPECT_EQ(echo_runs, 0);
}

TEST_F(BridgeRouterTest, ShellCommandsOutsideTheGrantsAreRefused) {
  EXPECT_EQ(call(R"({"cmd":"plugin:window|set_size","args":{"width":1,"height":1}})"),
            refused("Command plugin:window|set_size not allowed by ACL"));
  // The refused resize made no call on the main window.
  EXPECT_TRUE(app->main_window().calls.empty());
  EXPECT_EQ(call(R"({"cmd":"plugin:window|title"})", {"other", true}),
            refused("Command plugin:window|title not allowed by ACL"));
  EXPECT_EQ(call(R"({"cmd":"plugin:app|version"})", {"main", false}),
            refused("Command plugin:app|version not allowed by ACL"));
}

TEST_F(BridgeRouterTest, GrantedShellCommands) {
  EXPECT_EQ(call(R"({"cmd":"plugin:window|title"})"), value("GalvoRue"));
  EXPECT_EQ(call(R"({"cmd":"plugin:app|version"})"), value("0.1.1"));
  EXPECT_EQ(call(R"({"cmd":"plugin:app|name"})"), value("GalvoRue"));
  // No deep link was present at start-up, so get_current returns null.
  EXPECT_EQ(call(R"({"cmd":"plugin:deep-link|get_current"})"), value(nullptr));
  // The command is granted by the access list but has no handler, which gives a separate error.
  EXPECT_EQ(call(R"({"cmd":"plugin:menu|new"})"),
            refused("Command plugin:menu|new is not implemented by this shell"));
}

TEST_F(BridgeRouterTest, ListenAndUnlistenKeepTheRegistry) {
  // listen answers with the handler id the page sent, and unlisten takes it back as eventId. After
  // unlisten, no listener for the event remains.
  EXPECT_EQ(call(R"({"cmd":"plugin:event|listen","args":{"event":"recording-saved","handler":7}})"),
            value(7));
  EXPECT_TRUE(events.wants("recording-saved"));
  EXPECT_EQ(call(R"({"cmd":"plugin:event|unlisten","args":{"event":"recording-saved","eventId":7}})"),
            value(nullptr));
  EXPECT_FALSE(events.wants("recording-saved"));
  // An event name that fails validation, or a handler that is not a number, is refused.
  EXPECT_FALSE(call(R"({"cmd":"plugin:event|listen","args":{"event":"bad name","handler":1}})")["ok"]);
  EXPECT_FALSE(call(R"({"cmd":"plugin:event|listen","args":{"event":"x","handler":"1"}})")["ok"]);
}

TEST_F(BridgeRouterTest, PageEmitsGoToListeners) {
  EXPECT_EQ(call(R"({"cmd":"plugin:event|emit","args":{"event":"ping","payload":{"n":1}}})"), value(nullptr));
  ASSERT_EQ(app->events().size(), 1u);
  // An event emitted by the page is passed to the app handle with its name and payload unchanged.
  EXPECT_EQ(app->events()[0], (FakeAppHandle::Event{"ping", Json{{"n", 1}}}));
}

TEST_F(BridgeRouterTest, OpenerStaysWithinItsScope) {
  EXPECT_EQ(call(R"({"cmd":"plugin:opener|open_url","args":{"url":"https://example.com/x"}})"),
            value(nullptr));
  EXPECT_EQ(call(R"({"cmd":"plugin:opener|open_url","args":{"url":"file:///etc/passwd"}})"),
            refused("Not allowed to open url file:///etc/passwd"));
  EXPECT_EQ(call(R"({"cmd":"plugin:opener|open_url","args":{"url":"not a url"}})"),
            refused("Not allowed to open url not a url"));
  // Only the allowed URL reaches the app handle. The two refused URLs never do.
  EXPECT_EQ(app->opened_urls(), std::vector<std::string>{"https://example.com/x"});
}

TEST_F(BridgeRouterTest, MalformedMessagesAreAnswered) {
  // Even unparseable input gets an ok:false envelope, so the page is never left without a reply.
  EXPECT_EQ(call("{")["ok"], false);
  EXPECT_TRUE(call(R"({"cmd":7})")["error"].get<std::string>().starts_with("Invalid IPC message"));
}

TEST(InitialDeepLinks, OnlyASingleArgumentOfAConfiguredScheme) {
  const std::vector<std::string> schemes{"galvorue"};
  // The link is used only when there is exactly one argument after the program name and its scheme
  // is exactly a configured one. "galvorue-dev" does not match "galvorue", and two links give
  // none.
  EXPECT_EQ(single_scheme_link({"/bin/app", "galvorue://auth?x=1"}, schemes),
            std::vector<std::string>{"galvorue://auth?x=1"});
  EXPECT_EQ(single_scheme_link({"/bin/app"}, schemes), std::nullopt);
  EXPECT_EQ(single_scheme_link({"/bin/app", "galvorue-dev://auth"}, schemes), std::nullopt);
  EXPECT_EQ(single_scheme_link({"/bin/app", "galvorue://a", "galvorue://b"}, schemes), std::nullopt);
}

}  // namespace
}  // namespace galvorue
