// The tray icon on a StatusNotifierItem (libayatana-appindicator3): the item and its
// menu are exported over the session bus, where the desktop's tray host shows them.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "foundation/private_dir.h"
#include "foundation/tray_port.h"
#include "shell/png_icon.h"
#include "util/panic.h"

namespace galvorue {
namespace {

constexpr const char* kIndicatorId = "galvorue";
constexpr const char* kIndicatorTitle = "GalvoRue";
constexpr const char* kIconFile = "tray-icon.png";

// The indicator takes an icon file, not pixels: the icon is written once per process.
Result<std::filesystem::path> write_icon(const std::filesystem::path& dir, const Rgba32Icon& icon) {
  auto png = encode_png(icon);
  if (!png) return Err("Failed to write the tray icon", png.error());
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

struct ItemBinding {
  std::string id;
  std::function<void(std::string_view)>* on_item;
};

void on_activate(GtkMenuItem*, gpointer data) {
  run_guarded_main([&] {
    auto* binding = static_cast<ItemBinding*>(data);
    (*binding->on_item)(binding->id);
  });
}

class TrayIndicator final : public TrayPort {
 public:
  explicit TrayIndicator(std::filesystem::path icon_dir) : icon_dir_(std::move(icon_dir)) {}

  Status show(TraySpec spec) override {
    auto icon = write_icon(icon_dir_, spec.icon);
    if (!icon) return std::unexpected(icon.error());
    on_item_ = std::move(spec.on_item);
    GtkWidget* menu = gtk_menu_new();
    for (const auto& item : spec.items) {
      // Plain labels: no mnemonics, so no accelerators.
      GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
      g_signal_connect_data(
          widget, "activate", G_CALLBACK(on_activate), new ItemBinding{item.id, &on_item_},
          [](gpointer data, GClosure*) { delete static_cast<ItemBinding*>(data); }, GConnectFlags(0));
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    gtk_widget_show_all(menu);
    indicator_ = app_indicator_new(kIndicatorId, icon->c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator_) return Err("Failed to build the tray icon", "the indicator could not be created");
    // Trays that list their items by name show this rather than the id.
    app_indicator_set_title(indicator_, kIndicatorTitle);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    return Ok();
  }

 private:
  std::filesystem::path icon_dir_;
  std::function<void(std::string_view)> on_item_;
  AppIndicator* indicator_ = nullptr;  // lives as long as the process
};

}  // namespace

std::unique_ptr<TrayPort> make_tray_indicator(std::filesystem::path icon_dir) {
  return std::make_unique<TrayIndicator>(std::move(icon_dir));
}

}  // namespace galvorue
