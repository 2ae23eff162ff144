/*
 * Checks the window commands: joining the web base URL with an optional path and opening it,
 * showing and hiding the main window, and applying the fixed window layouts. A FakeAppHandle
 * records each window call as a string and can be made to fail a named call. This lets each case
 * check the order of calls and where a failure stops them. The last test drives the same commands
 * through the dispatcher to check how their JSON arguments are read.
 */
#include "desktop/window_commands.h"

#include <gtest/gtest.h>

#include "desktop/main_window.h"
#include "desktop/web_pages.h"
#include "startup/command_table.h"
#include "support/fake_app_handle.h"
#include "support/fakes.h"

namespace galvorue {
namespace {

using testing::FakeAppHandle;
using testing::FakeAppHandleOptions;

// Tasks run inside spawn(), so what a command starts has ended when it returns.
constexpr FakeAppHandleOptions kInlineWithMain{.inline_tasks = true, .main_window = true};

// Trailing slashes leave the base and leading slashes leave the path, and the two are joined by
// one '/'. An absent, empty or whitespace-only path (Unicode spaces included) gives the bare base.
// Any other path keeps its own characters, so " /x" keeps its space and a lone "/" still yields
// the joining slash.
TEST(BuildWebUrl, JoinsBaseAndPath) {
  struct Case {
    const char* base;
    std::optional<std::string> path;
    const char* url;
  };
  const Case cases[] = {
      {"https://web.example//", "/sessions", "https://web.example/sessions"},
      {"https://web.example", std::nullopt, "https://web.example"},
      {"https://web.example/", "", "https://web.example"},
      {"https://web.example/", " \t\u00a0", "https://web.example"},  // Unicode white space only
      {"https://web.example", "/", "https://web.example/"},
      {"https://web.example", " /x", "https://web.example/ /x"},
      {"https://web.example", "///a/b?c=d e", "https://web.example/a/b?c=d e"},
      {"https://web.example", "dashboard/settings", "https://web.example/dashboard/settings"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(build_web_url(c.base, c.path), c.url) << c.base << " + " << c.path.value_or("<none>");
}

// open_web answers true once the URL is opened. A failure from the handler comes back as "Failed
// to open URL: " plus the handler's message. Unlike the other commands, open_web needs no main
// window.
TEST(WindowCommands, OpenWebOpensTheUrlOrSaysWhyNot) {
  FakeAppHandle app{kInlineWithMain};
  // The base's trailing slash and the path without a leading slash are joined by exactly one '/'.
  EXPECT_EQ(open_web(app, "http://127.0.0.1:3000/", std::string("uploads")), Json(true));
  EXPECT_EQ(app.opened_urls(), std::vector<std::string>{"http://127.0.0.1:3000/uploads"});
  app.open_error = "no handler";
  EXPECT_EQ(open_web(app, "http://x", std::nullopt),
            Result<Json>(std::unexpected("Failed to open URL: no handler")));
  app.windows.clear();  // open_web does not need the window
  app.open_error.reset();
  EXPECT_TRUE(open_web(app, "http://x", std::nullopt));
}

// Every layout sets the minimum size, then the size, then centres, always in that order; for
// example, the login layout gives min 400x460 and then size 520x600.
TEST(WindowCommands, LayoutsSetMinimumThenSizeThenCentre) {
  struct Case {
    WindowLayout layout;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {kLoginLayout, {"min 400x460", "size 520x600", "center"}},
      {kModalLayout, {"min 400x440", "size 560x640", "center"}},
      {kWidgetLayout, {"min 360x220", "size 520x260", "center"}},
  };
  for (const auto& c : cases) {
    // A fresh fake for each case, so the recorded calls hold only this layout's steps.
    FakeAppHandle app{kInlineWithMain};
    EXPECT_EQ(apply_window_layout(app, c.layout), Json(nullptr));
    EXPECT_EQ(app.main_window().calls, c.calls);
  }
}

// A centring failure is ignored and the command still answers null. A failure in min or size
// returns the raw message with no prefix and stops the sequence, as the recorded calls show.
TEST(WindowCommands, LayoutFailures) {
  FakeAppHandle app{kInlineWithMain};
  app.main_window().failures["center"] = "cannot centre";
  EXPECT_EQ(apply_window_layout(app, kWidgetLayout), Json(nullptr));  // ignored

  FakeAppHandle min_fails{kInlineWithMain};
  min_fails.main_window().failures["min"] = "min refused";
  EXPECT_EQ(apply_window_layout(min_fails, kWidgetLayout), Result<Json>(std::unexpected("min refused")));
  EXPECT_EQ(min_fails.main_window().calls, std::vector<std::string>{"min 360x220"});

  FakeAppHandle size_fails{kInlineWithMain};
  size_fails.main_window().failures["size"] = "size refused";
  EXPECT_EQ(apply_window_layout(size_fails, kWidgetLayout), Result<Json>(std::unexpected("size refused")));
  EXPECT_EQ(size_fails.main_window().calls, (std::vector<std::string>{"min 360x220", "size 520x260"}));
}

// show_main_window shows the window and then focuses it, answering true. Each failure gets its own
// "Failed to ... main window: " prefix.
TEST(WindowCommands, ShowAndHide) {
  FakeAppHandle app{kInlineWithMain};
  EXPECT_EQ(show_main_window(app), Json(true));
  EXPECT_EQ(app.main_window().calls, (std::vector<std::string>{"show", "focus"}));

  FakeAppHandle show_fails{kInlineWithMain};
  show_fails.main_window().failures["show"] = "boom";
  EXPECT_EQ(show_main_window(show_fails), Result<Json>(std::unexpected("Failed to show main window: boom")));
  // Once show fails, focus is not attempted.
  EXPECT_EQ(show_fails.main_window().calls, std::vector<std::string>{"show"});  // no focus attempt

  FakeAppHandle focus_fails{kInlineWithMain};
  focus_fails.main_window().failures["focus"] = "boom";
  EXPECT_EQ(show_main_window(focus_fails),
            Result<Json>(std::unexpected("Failed to focus main window: boom")));

  FakeAppHandle hide_fails{kInlineWithMain};
  hide_fails.main_window().failures["hide"] = "boom";
  EXPECT_EQ(hide_main_window(hide_fails), Result<Json>(std::unexpected("Failed to hide main window: boom")));
}

// With no main window, every window command answers "Main window not found" rather than making any
// window call.
TEST(WindowCommands, EveryWindowCommandNeedsWindowMain) {
  FakeAppHandle app{kInlineWithMain};
  app.windows.clear();
  const Result<Json> missing = std::unexpected("Main window not found");
  EXPECT_EQ(show_main_window(app), missing);
  EXPECT_EQ(hide_main_window(app), missing);
  for (const auto& layout : {kLoginLayout, kModalLayout, kWidgetLayout})
    EXPECT_EQ(apply_window_layout(app, layout), missing);
}

// Through the dispatcher, open_web joins a string path onto GALVORUE_WEB_URL and treats a null
// path like an absent one. A numeric path is refused. set_widget_window_layout needs no arguments
// and answers null. All four replies are already collected right after invoke, because tasks run
// inline.
TEST(WindowCommands, RegisteredAsCommandsWithTheirArguments) {
  testing::CapturingConsole console;
  testing::TempDir dir;
  auto app = std::make_shared<FakeAppHandle>(kInlineWithMain);
  auto state = AppState::create(MapEnv{{"GALVORUE_WEB_URL", "https://web.example/"}},
                                app_paths_from(dir / "data", dir / "docs"));
  Dispatcher dispatcher(state, app);
  register_all_commands(dispatcher);
  std::vector<Result<Json>> replies;
  auto collect = [&](Result<Json> r) { replies.push_back(std::move(r)); };
  dispatcher.invoke("open_web", Json::parse(R"({"path":"/sessions"})"), collect);
  dispatcher.invoke("open_web", Json::parse(R"({"path":null})"), collect);
  dispatcher.invoke("open_web", Json::parse(R"({"path":5})"), collect);
  dispatcher.invoke("set_widget_window_layout", Json::object(), collect);
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[0], Json(true));
  EXPECT_EQ(replies[1], Json(true));
  EXPECT_FALSE(replies[2]);
  EXPECT_EQ(replies[3], Json(nullptr));
  // The refused call opened nothing, so only two URLs were recorded.
  EXPECT_EQ(app->opened_urls(),
            (std::vector<std::string>{"https://web.example/sessions", "https://web.example"}));
}

}  // namespace
}  // namespace galvorue
