/*
 * Provides the main-loop helpers and the fixture that builds the real application state, command
 * dispatcher and bridge router, opens the main window with the embedded page, and waits for the
 * page to settle before each test. A test then runs JavaScript in the page through page(), which
 * wraps the body so that every outcome, a value or a thrown error, comes back as one JSON object,
 * and pumps the GLib main loop until WebKit answers. Construction order matters: the dispatcher is
 * built from the state, the router from the dispatcher and the config, and the window from the
 * config and the router.
 */
#include "shell_harness.h"

#include <glib.h>

#include <thread>

#include "startup/command_table.h"
#include "startup/window_events.h"

namespace galvorue::testing {

// done() is checked before the deadline, so a condition already true returns true even with a zero
// timeout.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // A non-blocking iteration; when no source was ready, it sleeps 2 ms instead of busy-looping.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

void spin_for(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  // The timeout is one second longer than the duration, so the deadline never ends the wait first:
  // for 50 ms it runs until 50 ms have passed, with 1050 ms as the limit.
  spin_until([&] { return std::chrono::steady_clock::now() >= until; }, duration + std::chrono::seconds(1));
}

namespace {

void register_test_commands(Dispatcher& d) {
  d.add_sync("test_echo", [](const Args& args, CommandContext&) -> Result<Json> { return args.str("text"); });
  d.add_sync("test_fail",
             [](const Args&, CommandContext&) -> Result<Json> { return Err("Test step", "plain cause"); });
  d.add_async("test_slow", [](const Args& args, CommandContext&) -> Result<Json> {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return args.str("text");
  });
  // Three events, then the reply: the page must see them in that order.
  d.add_sync("test_emit_then_reply", [](const Args&, CommandContext& ctx) -> Result<Json> {
    // Events 1 to 3 are emitted before the reply is returned, so the page must hear them before
    // its invoke resolves.
    for (int i = 1; i <= 3; ++i) ctx.app->emit("test-event", Json(i));
    return Json("reply");
  });
  d.add_sync("test_emit_from_thread", [](const Args&, CommandContext& ctx) -> Result<Json> {
    // Fifty events from a detached thread after an immediate null reply, so they arrive off the
    // main thread and after the reply.
    std::thread([app = ctx.app] {
      for (int i = 1; i <= 50; ++i) app->emit("test-event", Json(i));
    }).detach();
    return Json(nullptr);
  });
}

}  // namespace

ShellHarness::ShellHarness(HarnessOptions harness) {
  // The harness's variables are applied after this default, so a test can give the state another
  // web address.
  MapEnv env{{"GALVORUE_WEB_URL", "http://127.0.0.1:9/"}};
  for (auto& [name, value] : harness.env) env.set(name, value);
  state = AppState::create(env, app_paths_from(dir / "data", dir / "docs"));
  dispatcher = std::make_unique<Dispatcher>(state, shell);
  register_all_commands(*dispatcher);
  register_test_commands(*dispatcher);
  // Runs after the test commands as well, so it can replace those too.
  if (harness.adjust_commands) harness.adjust_commands(*dispatcher);
  config = build_embedded_context();
  router = std::make_unique<BridgeRouter>(
      *dispatcher, FrameworkContext{&*config, shell.get(), &shell->events(), shell->current_deep_links()});
  // The web view's data and the cache stay inside the test's folder; a close request is handled
  // with this harness's shell and state.
  MainWindowOptions options{dir / "data" / "webview", dir / "cache",
                            [this](std::string_view label) { on_close_requested(*shell, *state, label); }};
  EXPECT_TRUE(shell->create_main_window(*config, *router, std::move(options)));
  // A busy machine can take most of a minute to start a web process and load the page.
  const bool loaded = spin_until(
      [&] {
        // Both are needed: before the first load starts the view is not loading but has no URI
        // yet.
        return !webkit_web_view_is_loading(shell->main_view()) &&
               webkit_web_view_get_uri(shell->main_view()) != nullptr;
      },
      std::chrono::seconds(60));
  EXPECT_TRUE(loaded) << "the page did not load";
  // The page's script is a module: wait until it has asked for the session and settled on
  // a screen, so its own start-up calls (the window layout among them) are behind us.
  EXPECT_EQ(page("const mode = () => document.documentElement.dataset.appMode;"
                 "for (let i = 0; i < 400 && (mode() === undefined || mode() === 'loading'); i++)"
                 "  await new Promise((r) => setTimeout(r, 25));"
                 "return mode() === 'login' || mode() === 'widget';")["value"],
            true);
}

// Destroys the window and then runs the loop for 50 ms so work queued by the destruction runs
// before the members are torn down.
ShellHarness::~ShellHarness() {
  gtk_widget_destroy(GTK_WIDGET(shell->main_window()));
  spin_for(std::chrono::milliseconds(50));
}

Json ShellHarness::page(const std::string& body) {
  // An undefined result becomes null, and a thrown non-string is turned into text, so every
  // outcome is one JSON string with ok and a value or an error.
  const std::string script =
      "try { const value = await (async () => {" + body +
      "})(); return JSON.stringify({ ok: true, value: value === undefined ? null : value }); }"
      " catch (e) { return JSON.stringify({ ok: false, error: typeof e === 'string' ? e : 'not a string: ' + "
      "String(e) }); }";
  struct Pending {
    bool done = false;
    std::string text;
  } pending;
  // The callback fills pending and sets done; the loop below waits for it with spin_until's
  // default 20 s limit.
  webkit_web_view_call_async_javascript_function(
      shell->main_view(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          gchar* text = jsc_value_to_string(value);
          p->text = text;
          g_free(text);
          g_object_unref(value);
        } else {
          // A failure WebKit reports instead of a value is put into the same ok:false shape, so
          // callers see a single form.
          p->text =
              Json{{"ok", false}, {"error", std::string("script failed: ") + (error ? error->message : "?")}}
                  .dump();
          if (error) g_error_free(error);
        }
        p->done = true;
      },
      &pending);
  if (!spin_until([&] { return pending.done; })) {
    ADD_FAILURE() << "the page did not answer: " << body;
    return Json{{"ok", false}, {"error", "timeout"}};
  }
  auto parsed = parse_strict(pending.text);
  // Text that is not strict JSON is reported as an error carrying the raw text.
  if (!parsed) return Json{{"ok", false}, {"error", "unparsable: " + pending.text}};
  return *parsed;
}

Json ShellHarness::page_value(const std::string& body) {
  Json outcome = page(body);
  EXPECT_EQ(outcome["ok"], true) << outcome.dump() << " for " << body;
  // Gives a null Json when the outcome carries no value, after the ok check has recorded any
  // failure.
  return outcome.value("value", Json());
}

std::pair<int, int> ShellHarness::window_size() const {
  int w = 0, h = 0;
  gtk_window_get_size(shell->main_window(), &w, &h);
  return {w, h};
}

}  // namespace galvorue::testing
