// Window main with the embedded page, driven through the real bridge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/backend_log.h"
#include "shell_harness.h"

namespace galvorue::testing {
namespace {

using namespace std::chrono_literals;

// A page-side collector: `keep` records what a listener hears and `until(n)` resolves once n
// things were heard, as soon as they are. A wait that was going to fail ends with the 20 s
// the harness gives a script, so no verdict depends on how fast events arrive.
constexpr const char* kCollector =
    "window.got = []; const waiters = [];"
    "window.keep = (x) => { got.push(x); waiters.splice(0).forEach(([n, r]) => got.length >= n ? r() : "
    "waiters.push([n, r])); };"
    "window.until = (n) => new Promise((r) => got.length >= n ? r() : waiters.push([n, r]));";

class ShellTest : public ShellHarness {
 protected:
  // The move that centres the window reaches the X server after the resize.
  void expect_centred(int width, int height) {
    const int want_x = (1280 - width) / 2, want_y = (1024 - height) / 2;
    int x = 0, y = 0;
    spin_until(
        [&] {
          gtk_window_get_position(shell->main_window(), &x, &y);
          return std::abs(x - want_x) <= 2 && std::abs(y - want_y) <= 2;
        },
        10s);
    EXPECT_NEAR(x, want_x, 2);
    EXPECT_NEAR(y, want_y, 2);
  }
};

TEST_F(ShellTest, WindowOpensCentredWithTitleAndSize) {
  EXPECT_STREQ(gtk_window_get_title(shell->main_window()), "GalvoRue");
  EXPECT_EQ(window_size(), std::pair(520, 600));
  expect_centred(520, 600);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(shell->main_window())));
  GdkPixbuf* icon = gtk_window_get_icon(shell->main_window());
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
}

// The page asks for the login layout when it mounts, so its minimum holds from then on.
TEST_F(ShellTest, WindowCannotShrinkBelowItsMinimum) {
  // The page applies the login layout when it mounts; once this call is answered, the
  // mount's own call (sent earlier on the same queue) has been applied too.
  EXPECT_EQ(page_value("return await GalvoRueNative.core.invoke('set_login_window_layout');"), nullptr);
  gtk_window_resize(shell->main_window(), 100, 100);
  spin_until([&] { return window_size() == std::pair(400, 460); }, 10s);
  EXPECT_EQ(window_size(), std::pair(400, 460));
}

TEST_F(ShellTest, PageComesFromTheAssetSchemeWithTheBridgeGlobal) {
  EXPECT_EQ(page_value("return location.href;"), "galvorue-ui://localhost/index.html");
  EXPECT_EQ(page_value("return Object.keys(window.GalvoRueNative).sort();"),
            Json::parse(R"(["core","deepLink","event","opener"])"));
  EXPECT_EQ(
      page_value(
          "return [Object.isFrozen(GalvoRueNative), typeof GalvoRueNative.core.invoke,"
          " typeof GalvoRueNative.event.listen, (() => { try { window.GalvoRueNative = 1; } catch (e) {}"
          " return typeof window.GalvoRueNative; })()];"),
      Json::parse(R"([true,"function","function","object"])"));
  // The logo is named only by the script, yet comes from the table; the style sheet applies.
  // Signed out, the page settles on its sign-in screen.
  EXPECT_EQ(
      page_value("const img = document.querySelector('img.login-gate-logo');"
                 "for (let i = 0; i < 100 && !img.complete; i++) await new Promise((r) => setTimeout(r, 20));"
                 "return [img.alt, img.naturalWidth, "
                 "getComputedStyle(document.querySelector('.login-gate')).display,"
                 " document.querySelector('h1').textContent, document.documentElement.dataset.appMode];"),
      Json::parse(R"(["GalvoRue",128,"flex","Login required","login"])"));
  EXPECT_EQ(
      page_value("return await new Promise((r) => { const s = document.createElement('script');"
                 " s.src = './assets/missing.js'; s.onload = () => r('loaded'); s.onerror = () => r('error');"
                 " document.head.append(s); });"),
      "error");
}

// Every file comes with the table's policy: a script the page did not ship never runs.
TEST_F(ShellTest, PageRefusesInjectedInlineScript) {
  EXPECT_EQ(page_value("const violation = new Promise((r) => document.addEventListener("
                       "'securitypolicyviolation', (e) => r(e.originalPolicy), { once: true }));"
                       "const s = document.createElement('script');"
                       "s.textContent = 'window.injectedScriptRan = true;';"
                       "document.body.append(s);"
                       "return [await violation, window.injectedScriptRan === true];"),
            Json::array({config->assets->content_security_policy(), false}));
  EXPECT_EQ(page_value("try { return eval('1 + 1'); } catch (e) { return e.name; }"), "EvalError");
}

TEST_F(ShellTest, InvokeReachesTheDispatcherAndRejectsWithPlainText) {
  EXPECT_EQ(page_value("return await GalvoRueNative.core.invoke('test_echo', { text: 'héllo \\u2028' });"),
            "héllo \u2028");
  EXPECT_EQ(page_value("return await GalvoRueNative.core.invoke('test_slow', { text: 'later' });"), "later");
  EXPECT_EQ(page("return await GalvoRueNative.core.invoke('test_fail');")["error"], "Test step: plain cause");
  EXPECT_EQ(page("return await GalvoRueNative.core.invoke('Test_echo', { text: 'x' });")["error"],
            "Command Test_echo not found");
  EXPECT_EQ(page("return await GalvoRueNative.core.invoke('test_slow', {});")["error"],
            "invalid args `text` for command `test_slow`: command test_slow missing required key text");
  EXPECT_EQ(
      page_value("return await GalvoRueNative.core.invoke('ensure_microphone_permission', { any: 1 });"),
      true);
}

TEST_F(ShellTest, LayoutCommandsResizeTheWindow) {
  EXPECT_EQ(page_value("return await GalvoRueNative.core.invoke('set_widget_window_layout');"), nullptr);
  ASSERT_TRUE(spin_until([&] { return window_size() == std::pair(520, 260); }, 10s)) << window_size().first;
  expect_centred(520, 260);
  gtk_window_resize(shell->main_window(), 100, 100);
  spin_until([&] { return window_size() == std::pair(360, 220); }, 10s);
  EXPECT_EQ(window_size(), std::pair(360, 220));

  EXPECT_EQ(page_value("return await GalvoRueNative.core.invoke('set_modal_window_layout');"), nullptr);
  EXPECT_TRUE(spin_until([&] { return window_size() == std::pair(560, 640); }, 10s));
  EXPECT_EQ(page_value("return await GalvoRueNative.core.invoke('show_main_window');"), true);
}

// Every time the window is drawn during a switch of screens, it shows a frame of the page
// at the window's own size: never the last screen cut off or short of the edge. At the new
// size it shows the new screen at rest: a marker that enters with the screen, fading in
// for a second, is drawn whole.
struct FramesDrawn {
  PageResize* resize;
  GtkWidget* view;
  std::pair<int, int> target;
  std::vector<std::string> wrong;
  int while_switching = 0;
};

constexpr int kMarkerSide = 40;

// The view as the window shows it (its own frame, and the picture over it), at one point.
std::uint32_t shown_pixel(GtkWidget* view, int x, int y) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, x + 1, y + 1);
  cairo_t* cr = cairo_create(surface);
  gboolean handled = FALSE;
  g_signal_emit_by_name(view, "draw", cr, &handled);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  std::uint32_t pixel = 0;
  std::memcpy(&pixel,
              cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) + x * 4,
              sizeof pixel);
  cairo_surface_destroy(surface);
  return pixel;
}

bool is_marker_green(std::uint32_t argb) {
  const int red = (argb >> 16) & 0xff, green = (argb >> 8) & 0xff, blue = argb & 0xff;
  return red <= 3 && green >= 252 && blue <= 3;
}

// The page script that shows a marker entering with the next screen, in the same task that
// asks for that screen's layout, as a dialog does.
std::string enter_marker_and_ask(const std::string& command) {
  const std::string side = std::to_string(kMarkerSide) + "px";
  return "document.querySelector('#resize-marker')?.remove();"
         "const marker = document.createElement('div');"
         "marker.id = 'resize-marker';"
         "Object.assign(marker.style, { position: 'fixed', left: '0', top: '0', width: '" +
         side + "', height: '" + side +
         "', background: '#00ff00', zIndex: '2147483647' });"
         "document.body.append(marker);"
         "marker.animate([{ opacity: 0 }, { opacity: 1 }], { duration: 1000 });"
         "return await GalvoRueNative.core.invoke('" +
         command + "');";
}

gboolean check_drawn_frame(GtkWidget* window, cairo_t*, gpointer data) {
  auto* frames = static_cast<FramesDrawn*>(data);
  if (!frames->resize->switching()) return FALSE;
  const int width = gtk_widget_get_allocated_width(window);
  const int height = gtk_widget_get_allocated_height(window);
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  ++frames->while_switching;
  if (!frames->resize->shows_frame_of(width, height))
    frames->wrong.push_back(size + ": not the page at that size");
  if (std::pair{width, height} == frames->target &&
      !is_marker_green(shown_pixel(frames->view, kMarkerSide / 2, kMarkerSide / 2)))
    frames->wrong.push_back(size + ": the new screen still entering");
  return FALSE;
}

TEST_F(ShellTest, TheWindowTakesEachNewSizeWithAFrameOfThePageAtIt) {
  PageResize* resize = shell->page_resize();
  // However slow the web process, the window waits for its frame.
  resize->set_hold_limit_us(std::int64_t{10} * 60 * 1'000'000);
  FramesDrawn frames{resize, GTK_WIDGET(shell->main_view()), {}, {}, 0};
  GtkWidget* window = GTK_WIDGET(shell->main_window());
  const gulong handler = g_signal_connect(window, "draw", G_CALLBACK(check_drawn_frame), &frames);

  const std::pair<const char*, std::pair<int, int>> switches[] = {
      {"set_widget_window_layout", {520, 260}},
      {"set_modal_window_layout", {560, 640}},
      {"set_widget_window_layout", {520, 260}},
      {"set_login_window_layout", {520, 600}},
  };
  for (const auto& [command, size] : switches) {
    frames.target = size;
    EXPECT_EQ(page_value(enter_marker_and_ask(command)), nullptr);
    ASSERT_TRUE(spin_until([&] { return window_size() == size && !resize->switching(); }, 60s))
        << command << ": the window is " << window_size().first << "x" << window_size().second;
  }
  g_signal_handler_disconnect(window, handler);
  EXPECT_GT(frames.while_switching, 0) << "no frame drawn during a switch";
  EXPECT_EQ(frames.wrong, std::vector<std::string>{})
      << "frames drawn without the page's new screen at the window's size";
}

// Where the page has not painted yet (before its first frame), the window and the view show
// the page's own background in the scheme that WebKit gives the page.
TEST_F(ShellTest, TheWindowAndTheViewHaveThePageBackgroundOfTheDesktopsScheme) {
  WebKitWebView* view = shell->main_view();
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(view));
  gboolean was_dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &was_dark, nullptr);
  const auto css_text = [](const GdkRGBA& colour) {
    return "rgb(" + std::to_string(std::lround(colour.red * 255)) + ", " +
           std::to_string(std::lround(colour.green * 255)) + ", " +
           std::to_string(std::lround(colour.blue * 255)) + ")";
  };
  for (const bool dark : {true, false}) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", gboolean(dark), nullptr);
    ASSERT_TRUE(spin_until(
        [&] {
          return page_value("return matchMedia('(prefers-color-scheme: dark)').matches;") == Json(dark);
        },
        20s))
        << "the page never took the " << (dark ? "dark" : "light") << " scheme";
    const Json page_background = page_value(
        "const probe = document.createElement('div'); probe.style.background = 'var(--color-bg)';"
        "document.body.append(probe); const colour = getComputedStyle(probe).backgroundColor; probe.remove();"
        "return colour;");
    GdkRGBA view_background{};
    webkit_web_view_get_background_color(view, &view_background);
    EXPECT_EQ(css_text(view_background), page_background) << (dark ? "dark" : "light");
    GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(shell->main_window()));
    GdkRGBA* window_background = nullptr;
    gtk_style_context_get(style, gtk_style_context_get_state(style), GTK_STYLE_PROPERTY_BACKGROUND_COLOR,
                          &window_background, nullptr);
    ASSERT_NE(window_background, nullptr);
    EXPECT_EQ(css_text(*window_background), page_background) << (dark ? "dark" : "light");
    gdk_rgba_free(window_background);
  }
  g_object_set(settings, "gtk-application-prefer-dark-theme", was_dark, nullptr);
}

TEST_F(ShellTest, ShellCommandsFollowTheGrants) {
  EXPECT_EQ(page("return await GalvoRueNative.core.invoke('plugin:window|set_size', { value: { Logical: { "
                 "width: 100, height: 100 } } });")["error"],
            "Command plugin:window|set_size not allowed by ACL");
  spin_for(100ms);
  EXPECT_EQ(window_size(), std::pair(520, 600));
  EXPECT_EQ(
      page("return await GalvoRueNative.core.invoke('plugin:opener|open_path', { path: '/' });")["error"],
      "Command plugin:opener|open_path not allowed by ACL");
  EXPECT_EQ(
      page("return await GalvoRueNative.core.invoke('plugin:deep-link|register', { scheme: 'x' });")["error"],
      "Command plugin:deep-link|register not allowed by ACL");
  EXPECT_EQ(page_value("return await GalvoRueNative.core.invoke('plugin:window|title');"), "GalvoRue");
  EXPECT_EQ(page_value("return await GalvoRueNative.deepLink.getCurrent();"), nullptr);
  EXPECT_EQ(page("return await GalvoRueNative.opener.openUrl('file:///etc/passwd');")["error"],
            "Not allowed to open url file:///etc/passwd");
}

TEST_F(ShellTest, ListenersReceiveEventsInOrderWithReplies) {
  const Json log = page_value(std::string(kCollector) + R"(
    const release = await GalvoRueNative.event.listen('test-event', (e) => keep(e.payload));
    keep(await GalvoRueNative.core.invoke('test_emit_then_reply'));
    await GalvoRueNative.core.invoke('test_emit_from_thread');
    await until(54);
    release();
    await GalvoRueNative.core.invoke('test_emit_then_reply');
    await new Promise((r) => setTimeout(r, 100));
    return got;)");
  Json expected = Json::array({1, 2, 3, "reply"});
  for (int i = 1; i <= 50; ++i) expected.push_back(i);
  EXPECT_EQ(log, expected);
}

TEST_F(ShellTest, NativeEmitsReachOnlyListenedEvents) {
  EXPECT_EQ(
      page_value(std::string(kCollector) +
                 "await GalvoRueNative.event.listen('critical-banner', (e) => keep(e.payload)); return 1;"),
      1);
  // Quotes, a line separator, markup and letters outside ASCII reach the page unchanged.
  const Json banner("A \"banner\"\u2028</script> caf\u00e9 \u65e5");
  const Json object{{"path", "/r/x'y.age"}, {"elapsedMs", 5}, {"list", Json::array({1.5, nullptr, true})}};
  shell->emit("critical-banner", banner);
  shell->emit("bad name", Json("never"));
  shell->emit("critical-banner", object);
  EXPECT_EQ(page_value("await until(2); return got;"), Json::array({banner, object}));
  EXPECT_TRUE(shell->events().wants("critical-banner"));
  EXPECT_FALSE(shell->events().wants("test-event-nobody-hears"));
}

TEST_F(ShellTest, AHiddenWindowGetsNoLevelEventsButEveryOtherEvent) {
  EXPECT_EQ(page_value(std::string(kCollector) +
                       "const pair = (e) => keep([e.event, e.payload]);"
                       "await GalvoRueNative.event.listen('mic-input-level', pair);"
                       "await GalvoRueNative.event.listen('critical-banner', pair); return 1;"),
            1);
  auto& events = shell->events();
  ASSERT_TRUE(spin_until([&] { return events.wants("mic-input-level"); }));
  shell->emit("mic-input-level", Json{{"bins", {1}}});
  EXPECT_EQ(page_value("await until(1); return got.length;"), 1);

  gtk_widget_hide(GTK_WIDGET(shell->main_window()));
  ASSERT_TRUE(spin_until([&] { return !events.wants("mic-input-level"); }));
  shell->emit("mic-input-level", Json{{"bins", {2}}});
  shell->emit("critical-banner", Json("while hidden"));
  shell->emit("mic-input-level", Json{{"bins", {3}}});

  gtk_widget_show(GTK_WIDGET(shell->main_window()));
  ASSERT_TRUE(spin_until([&] { return events.wants("mic-input-level"); }));
  shell->emit("mic-input-level", Json{{"bins", {4}}});
  EXPECT_EQ(page_value("await until(3); return got;"),
            Json::parse(R"([["mic-input-level",{"bins":[1]}],["critical-banner","while hidden"],)"
                        R"(["mic-input-level",{"bins":[4]}]])"));
}

TEST_F(ShellTest, NavigationAwayFromTheEmbeddedPageIsRefused) {
  page("location.href = 'https://example.com/'; return 1;");
  page("window.open('https://example.com/'); return 1;");
  spin_for(300ms);
  EXPECT_STREQ(webkit_web_view_get_uri(shell->main_view()), "galvorue-ui://localhost/index.html");
  webkit_web_view_load_uri(shell->main_view(), "http://127.0.0.1:9/");
  spin_for(300ms);
  EXPECT_STREQ(webkit_web_view_get_uri(shell->main_view()), "galvorue-ui://localhost/index.html");
  EXPECT_EQ(page_value("return typeof window.GalvoRueNative;"), "object");
}

TEST_F(ShellTest, CloseRequestEndsTheLoopWithZero) {
  const int code = shell->run_event_loop([&] { gtk_window_close(shell->main_window()); });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(shell->main_window())));  // never merely closed
}

TEST_F(ShellTest, CloseRequestWhileRecordingIsRefused) {
  set_backend_log_dir(dir / "data");
  page_value(
      "window.banners = []; await GalvoRueNative.event.listen('critical-banner', (e) => "
      "banners.push(e.payload)); return 1;");
  state->is_recording.set_if_ok(true);
  bool refused_first = false;
  const int code = shell->run_event_loop([&] {
    gtk_window_close(shell->main_window());
    // Once the refusal has gone out, the recording ends and the next request succeeds.
    static std::function<void()> finish;
    finish = [this] {
      state->is_recording.set_if_ok(false);
      gtk_window_close(shell->main_window());
    };
    g_timeout_add(
        300,
        [](gpointer) -> gboolean {
          finish();
          return G_SOURCE_REMOVE;
        },
        nullptr);
    refused_first = true;
  });
  EXPECT_TRUE(refused_first);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(page_value("return banners;"),
            Json::array({"A recording is in progress. Please Finish the recording before quitting."}));
  EXPECT_NE(read_text(backend_log_path()).find("[WARN] Close blocked while recording"), std::string::npos);
}

TEST_F(ShellTest, Screenshot) {
  spin_for(300ms);
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, 1280, 1024);
  ASSERT_NE(shot, nullptr);
  const std::string path = std::string(GALVORUE_BINARY_DIR) + "/gui-screenshot.png";
  EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr));
  // The page is drawn: the loading screen's background is not the display's black.
  const guchar* corner = gdk_pixbuf_get_pixels(shot) + 230 * gdk_pixbuf_get_rowstride(shot) +
                         400 * gdk_pixbuf_get_n_channels(shot);
  EXPECT_GT(int(corner[0]) + corner[1] + corner[2], 600);
  g_object_unref(shot);
}

}  // namespace
}  // namespace galvorue::testing
