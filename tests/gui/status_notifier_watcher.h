// The desktop's side of the tray, as far as the tests need it: a StatusNotifierWatcher on
// the session bus that items register with, and a client of an item's exported menu.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace galvorue::testing {

struct RegisteredItem {
  std::string bus_name;
  std::string object_path;
};

struct MenuEntry {
  int id = 0;
  std::string label;
  bool enabled = true;
  bool visible = true;
  std::string type;  // "" for a plain item, "separator" for a separator
  bool has_shortcut = false;
};

class StatusNotifierWatcher {
 public:
  // Owns the watcher's well-known name on the session bus, from a thread of its own. The
  // first `refusals` registrations are answered with an error, as a host that is not ready.
  explicit StatusNotifierWatcher(int refusals = 0);
  ~StatusNotifierWatcher();
  bool owns_name(std::chrono::milliseconds timeout);
  std::optional<RegisteredItem> wait_for_item(std::chrono::milliseconds timeout);
  int refused();

 private:
  void serve();
  static void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                        gpointer self);
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                               GError**, gpointer self);

  std::mutex m_;
  std::condition_variable cv_;
  bool owned_ = false;
  int refusals_left_;
  int refused_ = 0;
  std::vector<RegisteredItem> items_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

// The item's menu over com.canonical.dbusmenu.
class ExportedMenu {
 public:
  explicit ExportedMenu(RegisteredItem item);
  ~ExportedMenu();
  // The object path of the item's menu; empty when the item names none.
  std::string menu_path();
  // The item's title, as a tray that lists items by name shows it; empty when it has none.
  std::string title();
  std::vector<MenuEntry> top_level_entries();
  // The entries once the menu is on the bus: the library exports the menu through a bus
  // lookup of its own, which can end after the item was registered.
  std::vector<MenuEntry> wait_for_entries(std::chrono::milliseconds timeout);
  // Sends what a tray host sends when the user clicks the entry.
  bool click(int id);

 private:
  // A text property of the item (a string or an object path); empty when there is none.
  std::string item_text(const char* property);

  RegisteredItem item_;
  GDBusConnection* bus_ = nullptr;
};

}  // namespace galvorue::testing
