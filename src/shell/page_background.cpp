#include "shell/page_background.h"

#include <string>

#include "util/panic.h"

namespace galvorue {
namespace {

constexpr const char* kPainterKey = "galvorue-page-background";

bool names_dark_theme(const char* name) {
  return name != nullptr && (g_str_has_suffix(name, "-dark") || g_str_has_suffix(name, "-Dark"));
}

// Whether WebKit hands the view's page the dark scheme (prefers-color-scheme: dark), read
// as WebKit reads it: the GTK settings' prefer-dark flag; else GTK_THEME, when set, naming a
// dark theme or variant; else the GTK theme's name naming a dark theme.
bool page_prefers_dark(GtkWidget* view) {
  GtkSettings* settings = gtk_widget_get_settings(view);
  gboolean prefer_dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
  if (prefer_dark) return true;
  if (const char* theme = g_getenv("GTK_THEME"))
    return names_dark_theme(theme) || g_str_has_suffix(theme, ":dark");
  gchar* name = nullptr;
  g_object_get(settings, "gtk-theme-name", &name, nullptr);
  const bool dark = names_dark_theme(name);
  g_free(name);
  return dark;
}

// The page's background in that scheme: the colour of its first screen (the loading and
// sign-in screens, the widget).
GdkRGBA page_background(bool dark) {
  // The style sheet's --color-bg: #14121a dark, #fbfaf6 light.
  if (dark) return GdkRGBA{0x14 / 255.0, 0x12 / 255.0, 0x1a / 255.0, 1.0};
  return GdkRGBA{0xfb / 255.0, 0xfa / 255.0, 0xf6 / 255.0, 1.0};
}

// Lives as long as the window; the view may go first.
struct Painter {
  WebKitWebView* view;
  GtkCssProvider* window_style;
};

void paint(Painter& painter) {
  if (!painter.view) return;
  const GdkRGBA colour = page_background(page_prefers_dark(GTK_WIDGET(painter.view)));
  webkit_web_view_set_background_color(painter.view, &colour);
  gchar* text = gdk_rgba_to_string(&colour);
  const std::string css = std::string("window { background-color: ") + text + "; background-image: none; }";
  g_free(text);
  // Our own style text cannot fail to parse.
  (void)gtk_css_provider_load_from_data(painter.window_style, css.c_str(), -1, nullptr);
}

void forget_painter(gpointer data) {
  auto* painter = static_cast<Painter*>(data);
  if (painter->view)
    g_object_remove_weak_pointer(G_OBJECT(painter->view), reinterpret_cast<gpointer*>(&painter->view));
  g_object_unref(painter->window_style);
  delete painter;
}

void on_scheme_changed(GtkSettings*, GParamSpec*, gpointer window) {
  run_guarded_main([&] {
    auto* painter = static_cast<Painter*>(g_object_get_data(G_OBJECT(window), kPainterKey));
    if (painter) paint(*painter);
  });
}

}  // namespace

void paint_page_background(GtkWindow* window, WebKitWebView* view) {
  auto* painter = new Painter{view, gtk_css_provider_new()};
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&painter->view));
  g_object_set_data_full(G_OBJECT(window), kPainterKey, painter, forget_painter);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(painter->window_style),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  paint(*painter);
  // WebKit gives the page the other scheme when either setting changes.
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(view));
  for (const char* signal : {"notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name"})
    g_signal_connect_object(settings, signal, G_CALLBACK(on_scheme_changed), window, GConnectFlags(0));
}

}  // namespace galvorue
