// The tray icon on a StatusNotifierItem (libayatana-appindicator3): the item and its
// menu are exported over the session bus, where the desktop's tray host shows them.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libdbusmenu-glib/server.h>

#include <utility>

#include "foundation/private_dir.h"
#include "foundation/tray_port.h"
#include "foundation/tray_registration.h"
#include "shell/png_icon.h"
#include "util/panic.h"

namespace galvorue {
namespace {

constexpr const char* kIndicatorId = "galvorue";
constexpr const char* kIndicatorTitle = "GalvoRue";
// The file name inside the icon folder; each call to show writes it again, replacing what an
// earlier call left.
constexpr const char* kIconFile = "tray-icon.png";
// The bus name that is both watched for the tray host's presence and called to register the item.
constexpr const char* kTrayHostName = "org.kde.StatusNotifierWatcher";

// The indicator takes an icon file, not pixels: the icon is written once per process.
Result<std::filesystem::path> write_icon(const std::filesystem::path& dir, const Rgba32Icon& icon) {
  auto png = encode_png(icon);
  if (!png) return Err("Failed to write the tray icon", png.error());
  // The folder is prepared first, and a failure there is returned as it stands.
  if (auto ready = ensure_private_dir(dir); !ready) return std::unexpected(ready.error());
  const auto path = dir / kIconFile;
  GError* error = nullptr;
  if (!g_file_set_contents(path.c_str(), png->data(), gssize(png->size()), &error)) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return Err("Failed to write the tray icon", message);
  }
  return path;
}

// Ties one menu item to its id; on_item points at the tray's on_item_ field rather than holding
// its own copy of the callback.
struct ItemBinding {
  std::string id;
  std::function<void(std::string_view)>* on_item;
};

void on_activate(GtkMenuItem*, gpointer data) {
  // Runs the tray's callback with the item's id, inside run_guarded_main like the other callbacks
  // of this file.
  run_guarded_main([&] {
    auto* binding = static_cast<ItemBinding*>(data);
    (*binding->on_item)(binding->id);
  });
}

GtkWidget* build_menu(const std::vector<TrayMenuItem>& items,
                      std::function<void(std::string_view)>* on_item) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) {
    // Plain labels: no mnemonics, so no accelerators.
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    // Each binding is allocated per connection and deleted by the closure's destroy notifier when
    // the handler goes away with its widget.
    g_signal_connect_data(
        widget, "activate", G_CALLBACK(on_activate), new ItemBinding{item.id, on_item},
        [](gpointer data, GClosure*) { delete static_cast<ItemBinding*>(data); }, GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);
  return menu;
}

// The item's object path: the library exports the menu below the item, as "<item>/Menu".
std::string item_path(AppIndicator* indicator) {
  DbusmenuServer* server = nullptr;
  // The property hands back a reference, released once the menu path is read.
  g_object_get(indicator, "dbus-menu-server", &server, nullptr);
  if (!server) return "";
  gchar* menu_path = nullptr;
  g_object_get(server, DBUSMENU_SERVER_PROP_DBUS_OBJECT, &menu_path, nullptr);
  g_object_unref(server);
  std::string path = menu_path ? menu_path : "";
  g_free(menu_path);
  // Example: a menu at /a/b/Menu gives /a/b. A path with no slash, or only a leading one such as
  // /Menu, gives the empty string, which ask_host takes as nothing to register.
  const auto slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? "" : path.substr(0, slash);
}

class TrayIndicator final : public TrayPort {
 public:
  explicit TrayIndicator(std::filesystem::path icon_dir)
      : icon_dir_(std::move(icon_dir)), registration_(system_clock()), cancel_(g_cancellable_new()) {}

  // The indicator itself lives as long as the process; only the watches on it end here.
  ~TrayIndicator() override {
    // Cancelling first makes any registration call still pending end with CANCELLED, so
    // on_host_answered returns without touching this object.
    g_cancellable_cancel(cancel_);
    g_object_unref(cancel_);
    if (timer_) g_source_remove(timer_);
    if (host_watch_) g_bus_unwatch_name(host_watch_);
    // Drops the connection-changed handler, the only one connected with this as its data.
    if (indicator_) g_signal_handlers_disconnect_by_data(indicator_, this);
  }

  Status show(TraySpec spec) override {
    auto icon = write_icon(icon_dir_, spec.icon);
    if (!icon) return std::unexpected(icon.error());
    // Stored before build_menu, since every binding keeps a pointer to this field.
    on_item_ = std::move(spec.on_item);
    GtkWidget* menu = build_menu(spec.items, &on_item_);
    indicator_ = app_indicator_new(kIndicatorId, icon->c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator_) return Err("Failed to build the tray icon", "the indicator could not be created");
    // Trays that list their items by name show this rather than the id.
    app_indicator_set_title(indicator_, kIndicatorTitle);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    // The library reports here whether a host holds the item; that feeds taken, just like a host's
    // answer.
    g_signal_connect(indicator_, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(&on_connection_changed),
                     this);
    // Creating the indicator counts as the first request to the host, so the registration state
    // starts from an ask.
    registration_.asked();
    // GDBus reports the host's presence once after the watch starts and then on each change, and
    // each report feeds host_changed.
    host_watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, kTrayHostName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                   &on_host_appeared, &on_host_vanished, this, nullptr);
    // Arms the first timer, or asks at once if the registration state already calls for it.
    review();
    return Ok();
  }

 private:
  // Asks the host again on the library's behalf, for the item the library has exported on
  // the session bus (the shared connection, so the host sees the same sender).
  void ask_host() {
    registration_.asked();
    const std::string path = item_path(indicator_);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Without an exported item path or a session bus nothing is sent, though the ask is still
    // recorded above.
    if (path.empty() || !bus) {
      if (bus) g_object_unref(bus);
      return;
    }
    // Asynchronous with the default timeout; cancel_ ties the call to this object's life.
    g_dbus_connection_call(bus, kTrayHostName, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                           "RegisterStatusNotifierItem", g_variant_new("(s)", path.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, cancel_, &on_host_answered, this);
    g_object_unref(bus);
  }

  static void on_host_answered(GObject* bus, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (reply) g_variant_unref(reply);
    // After a cancel the tray is gone.
    const bool gone = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error) g_error_free(error);
    // Any other failure leaves the registration state as it was; only a reply counts as taken.
    if (gone || !reply) return;
    run_guarded_main([&] { static_cast<TrayIndicator*>(self)->taken(true); });
  }

  void review() {
    auto due = registration_.check();
    if (due.ask_again) {
      // Asking changes what is due, so the state is checked again before the timer is set.
      ask_host();
      due = registration_.check();
    }
    // Any pending timer is replaced, so at most one check is scheduled at a time.
    if (timer_) g_source_remove(std::exchange(timer_, 0));
    if (due.check_again_in) timer_ = g_timeout_add(guint(due.check_again_in->count()), &on_timer, this);
  }

  void taken(bool is_taken) {
    registration_.taken(is_taken);
    review();
  }

  void host_changed(bool present) {
    registration_.host_present(present);
    review();
  }

  static gboolean on_timer(gpointer self) {
    run_guarded_main([&] {
      auto* tray = static_cast<TrayIndicator*>(self);
      // The source ends by returning G_SOURCE_REMOVE, so its id is cleared before review, which
      // would otherwise remove it a second time.
      tray->timer_ = 0;
      tray->review();
    });
    return G_SOURCE_REMOVE;
  }

  static void on_connection_changed(AppIndicator*, gboolean connected, gpointer self) {
    run_guarded_main([&] { static_cast<TrayIndicator*>(self)->taken(connected); });
  }

  static void on_host_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
    run_guarded_main([&] { static_cast<TrayIndicator*>(self)->host_changed(true); });
  }

  static void on_host_vanished(GDBusConnection*, const gchar*, gpointer self) {
    run_guarded_main([&] { static_cast<TrayIndicator*>(self)->host_changed(false); });
  }

  std::filesystem::path icon_dir_;
  std::function<void(std::string_view)> on_item_;
  TrayRegistration registration_;
  GCancellable* cancel_;
  AppIndicator* indicator_ = nullptr;
  guint host_watch_ = 0;
  guint timer_ = 0;
};

}  // namespace

std::unique_ptr<TrayPort> make_tray_indicator(std::filesystem::path icon_dir) {
  return std::make_unique<TrayIndicator>(std::move(icon_dir));
}

}  // namespace galvorue
