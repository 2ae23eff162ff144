#include "status_notifier_watcher.h"

#include <future>

namespace galvorue::testing {
namespace {

constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// A limit on a reply that only ends a wait that was going to fail: a program starting on a
// loaded machine can leave a call unanswered for seconds.
constexpr int kCallLimitMs = 30000;

}  // namespace

// The loop is bound to `context_` rather than to the thread default, so `serve` must push
// `context_` before anything is registered.
StatusNotifierWatcher::StatusNotifierWatcher(int refusals) : refusals_left_(refusals) {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  thread_ = std::thread([this] { serve(); });
}

StatusNotifierWatcher::~StatusNotifierWatcher() {
  // The quit is queued on `context_`, which the serving thread holds while its loop runs, so it
  // runs there; only after `join` are the loop and context unreferenced.
  g_main_context_invoke(
      context_,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void StatusNotifierWatcher::serve() {
  // GDBus delivers method calls and name callbacks to the thread-default context current at
  // registration, so this push must come before the registration and ownership calls below.
  g_main_context_push_thread_default(context_);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  static const GDBusInterfaceVTable vtable = {&on_method, &on_property, nullptr, {}};
  guint object = 0, name = 0;
  // Without a session bus or parsed XML nothing is registered, so `owns_name` just times out; the
  // loop still runs so the destructor can end it.
  if (bus && node) {
    object = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                               this, nullptr, nullptr);
    name = g_bus_own_name_on_connection(
        bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer self) {
          auto* w = static_cast<StatusNotifierWatcher*>(self);
          std::lock_guard lock(w->m_);
          w->owned_ = true;
          w->cv_.notify_all();
        },
        nullptr, this, nullptr);
  }
  g_main_loop_run(loop_);
  // Teardown runs in reverse order of setup, after the loop has quit, while `context_` is still
  // the thread default.
  if (name) g_bus_unown_name(name);
  if (object) g_dbus_connection_unregister_object(bus, object);
  if (node) g_dbus_node_info_unref(node);
  if (bus) g_object_unref(bus);
  g_main_context_pop_thread_default(context_);
}

void StatusNotifierWatcher::on_method(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*,
                                      const gchar* method, GVariant* parameters,
                                      GDBusMethodInvocation* invocation, gpointer self) {
  auto* w = static_cast<StatusNotifierWatcher*>(self);
  const gchar* service = nullptr;
  // Both methods of the interface take a single string, so it is read for either call; `&s`
  // borrows it from `parameters`.
  g_variant_get(parameters, "(&s)", &service);
  if (std::string_view(method) == "RegisterStatusNotifierItem") {
    // An item names either its object path (on the caller's connection) or a bus name.
    RegisteredItem item =
        service[0] == '/' ? RegisteredItem{sender, service} : RegisteredItem{service, "/StatusNotifierItem"};
    {
      std::lock_guard lock(w->m_);
      // With `refusals` set to 2, the first two registrations get a D-Bus error and are not
      // recorded; the third is stored and wakes `wait_for_item`.
      if (w->refusals_left_ > 0) {
        --w->refusals_left_;
        ++w->refused_;
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                   "the tray is not ready");
        return;
      }
      w->items_.push_back(item);
      w->cv_.notify_all();
    }
    // The id is the bus name followed by the path, the same form that `on_property` lists.
    const std::string id = item.bus_name + item.object_path;
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierItemRegistered", g_variant_new("(s)", id.c_str()), nullptr);
  }
  // RegisterStatusNotifierHost also ends here: it gets an empty reply and is not recorded.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* StatusNotifierWatcher::on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                             const gchar* name, GError**, gpointer self) {
  auto* w = static_cast<StatusNotifierWatcher*>(self);
  const std::string_view property(name);
  // Fixed answers; any other property name is answered with the list of registered items.
  if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (property == "ProtocolVersion") return g_variant_new_int32(0);
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  // The lock is held until return, so the list is built from a consistent `items_`.
  std::lock_guard lock(w->m_);
  for (const auto& item : w->items_)
    g_variant_builder_add(&list, "s", (item.bus_name + item.object_path).c_str());
  return g_variant_builder_end(&list);
}

bool StatusNotifierWatcher::owns_name(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_);
  return cv_.wait_for(lock, timeout, [&] { return owned_; });
}

int StatusNotifierWatcher::refused() {
  std::lock_guard lock(m_);
  return refused_;
}

std::optional<RegisteredItem> StatusNotifierWatcher::wait_for_item(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_);
  if (!cv_.wait_for(lock, timeout, [&] { return !items_.empty(); })) return std::nullopt;
  // The first item registered is returned, not the latest; a timeout gives nullopt.
  return items_.front();
}

ExportedMenu::ExportedMenu(RegisteredItem item) : item_(std::move(item)) {
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

ExportedMenu::~ExportedMenu() {
  if (bus_) g_object_unref(bus_);
}

std::string ExportedMenu::item_text(const char* property) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, item_.bus_name.c_str(), item_.object_path.c_str(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", property), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, kCallLimitMs, nullptr, nullptr);
  // A failed or timed-out call yields an empty string, which `top_level_entries` treats as having
  // no menu.
  if (!reply) return "";
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // Only string and object-path values are read; a value of any other type yields an empty string.
  const bool text = g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH) ||
                    g_variant_is_of_type(value, G_VARIANT_TYPE_STRING);
  std::string out = text ? g_variant_get_string(value, nullptr) : "";
  g_variant_unref(value);
  g_variant_unref(reply);
  return out;
}

std::string ExportedMenu::menu_path() { return item_text("Menu"); }

std::string ExportedMenu::title() { return item_text("Title"); }

std::vector<MenuEntry> ExportedMenu::top_level_entries() {
  std::vector<MenuEntry> entries;
  const std::string path = menu_path();
  if (path.empty()) return entries;
  // Asks for the layout from the root (id 0) at unlimited depth (-1), with an empty property list.
  // The reply is (revision, layout), and the layout's third field holds the children, each wrapped
  // in a variant.
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, item_.bus_name.c_str(), path.c_str(), "com.canonical.dbusmenu", "GetLayout",
      g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), G_VARIANT_TYPE("(u(ia{sv}av))"),
      G_DBUS_CALL_FLAGS_NONE, kCallLimitMs, nullptr, nullptr);
  if (!reply) return entries;
  GVariant* layout = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    MenuEntry entry;
    GVariant* props = nullptr;
    // The grandchildren are skipped by passing nullptr; only top-level entries are collected.
    g_variant_get(child, "(i@a{sv}@av)", &entry.id, &props, nullptr);
    const gchar* text = nullptr;
    if (g_variant_lookup(props, "label", "&s", &text)) entry.label = text;
    if (g_variant_lookup(props, "type", "&s", &text)) entry.type = text;
    // The enabled and visible fields are written only when the property is present; otherwise the
    // defaults of `MenuEntry` stay.
    gboolean flag = TRUE;
    if (g_variant_lookup(props, "enabled", "b", &flag)) entry.enabled = flag;
    if (g_variant_lookup(props, "visible", "b", &flag)) entry.visible = flag;
    // Only the presence of a shortcut is recorded, not its keys.
    if (GVariant* shortcut = g_variant_lookup_value(props, "shortcut", nullptr)) {
      entry.has_shortcut = true;
      g_variant_unref(shortcut);
    }
    entries.push_back(entry);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return entries;
}

std::vector<MenuEntry> ExportedMenu::wait_for_entries(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto entries = top_level_entries();
    // At least one attempt is made even with a zero timeout. The menu is polled every 100 ms, and
    // an empty result is returned once the deadline has passed.
    if (!entries.empty() || std::chrono::steady_clock::now() >= deadline) return entries;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool ExportedMenu::click(int id) {
  const std::string path = menu_path();
  // Sends a "clicked" event for `id` with int32 0 as data and timestamp 0. The result is true when
  // the call got a reply, whatever the menu then did.
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, item_.bus_name.c_str(), path.c_str(), "com.canonical.dbusmenu", "Event",
      g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), guint32(0)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kCallLimitMs, nullptr, nullptr);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace galvorue::testing
