#include "shell/gtk_shell.h"

#include "desktop/bridge/protocol.h"
#include "shell/embedded.h"
#include "shell/main_thread.h"
#include "shell/page_background.h"
#include "shell/url_opener.h"
#include "util/panic.h"

namespace galvorue {
namespace {

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  run_guarded_main([&] {
    auto* options = static_cast<MainWindowOptions*>(data);
    if (options->on_close_requested) options->on_close_requested("main");
  });
  return TRUE;  // the window is never merely closed
}

// Unmapped (hidden from the tray) or minimised, the window shows no page.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  run_guarded_main([&] {
    constexpr auto kHidden = GDK_WINDOW_STATE_WITHDRAWN | GDK_WINDOW_STATE_ICONIFIED;
    static_cast<EventRegistry*>(data)->set_page_shown((event->new_window_state & kHidden) == 0);
  });
  return FALSE;
}

void set_icon(GtkWindow* window, const std::optional<Rgba32Icon>& icon) {
  if (!icon || icon->rgba.size() != size_t(icon->width) * icon->height * 4) return;
  GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon->width),
                                                int(icon->height), int(icon->width) * 4);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
  g_bytes_unref(bytes);
}

}  // namespace

std::shared_ptr<DesktopShell> make_desktop_shell() { return std::make_shared<GtkShell>(); }

void GtkShell::emit(std::string_view event, const Json& payload) {
  // Checked here, before the main loop is woken: an event nobody wants, or a level row
  // that moves no bar, costs nothing further.
  if (!validate_event_name(event) || !events_.wants(event, payload)) return;
  // Written out here, off the main thread, which then only hands the text over.
  MainThread::post(
      [this, name = std::string(event), text = safe_json_text(payload)] { deliver(name, text); });
}

// Through one fixed function body with the event as its arguments: the page compiles the
// body once, where a script text per event would be parsed and compiled for each one.
// Nothing reads the call's result.
void GtkShell::deliver(const std::string& event, const std::string& payload_text) {
  if (!view_ || !events_.wants(event)) return;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "name", "s", event.c_str());
  g_variant_dict_insert(&arguments, "payload", "s", payload_text.c_str());
  webkit_web_view_call_async_javascript_function(
      view_, kEventDeliveryBody.data(), gssize(kEventDeliveryBody.size()), g_variant_dict_end(&arguments),
      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::follow_window_state() {
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), &events_);
}

WindowPort* GtkShell::window(std::string_view label) {
  if (!port_ || label != port_->label()) return nullptr;
  return port_.get();
}

Status GtkShell::open_url(const std::string& url) { return open_in_default_browser(url); }

void GtkShell::request_exit(int code) {
  // Through the main loop's queue, so it also works from another thread and after
  // everything already posted (events, replies) has gone out.
  MainThread::post([this, code] {
    exit_code_ = code;
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

void GtkShell::post_to_main(std::function<void()> fn) { MainThread::post(std::move(fn)); }

TaskRunner& GtkShell::tasks() { return default_task_runner(); }

std::string GtkShell::version() const { return config_ ? config_->version : std::string(GALVORUE_VERSION); }

std::optional<Rgba32Icon> GtkShell::default_window_icon() const {
  return config_ ? config_->default_window_icon : std::nullopt;
}

Status GtkShell::open_display(int& argc, char**& argv) {
  if (!gtk_init_check(&argc, &argv)) return Err("Failed to open the display", "no display could be opened");
  return Ok();
}

Status GtkShell::create_main_window(const AppConfig& config, BridgeRouter& router,
                                    MainWindowOptions options) {
  if (!config.assets) return Err("Failed to create window main", "no asset table");
  config_ = &config;
  options_ = std::move(options);
  page_setup_ = PageViewSetup{&config,
                              &router,
                              &events_,
                              config.main_window.label,
                              options_.web_data_dir,
                              options_.web_cache_dir,
                              options_.automation};
  const WindowConfig& spec = config.main_window;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, spec.title.c_str());
  gtk_window_set_default_size(window_, spec.width, spec.height);
  gtk_window_set_resizable(window_, spec.resizable);
  if (spec.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  set_icon(window_, config.default_window_icon);
  follow_window_state();
  port_ = std::make_unique<GtkWindowPort>(window_, spec.label);
  // Setting the geometry hints of our own window cannot fail.
  if (spec.min_width > 0 || spec.min_height > 0)
    (void)port_->set_min_size(std::pair{double(spec.min_width), double(spec.min_height)});

  view_ = create_page_view(&page_setup_);
  paint_page_background(window_, view_);
  page_resize_ = std::make_unique<PageResize>(window_, view_);
  port_->resize_through(page_resize_.get());
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), &options_);
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
  return Ok();
}

int GtkShell::run_event_loop(std::function<void()> ready) {
  auto* pending = new std::function<void()>(std::move(ready));
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        run_guarded_main(*static_cast<std::function<void()>*>(data));
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  gtk_main();
  return exit_code_;
}

}  // namespace galvorue

namespace galvorue {

AppConfig build_embedded_context() {
  return build_generated_context(embedded_config(), embedded_assets(), embedded_window_icon());
}

}  // namespace galvorue
