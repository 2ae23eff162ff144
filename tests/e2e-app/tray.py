#!/usr/bin/python3
"""The desktop's side of the tray, for tests on a private session bus.

  tray.py host ITEMS_FILE           owns org.kde.StatusNotifierWatcher and writes the items
                                    that register (bus name and object path) to ITEMS_FILE,
                                    first (empty) once the name is owned
  tray.py click ITEMS_FILE LABEL    clicks the menu entry LABEL of the last registered item,
                                    through its com.canonical.dbusmenu object
"""

import json
import os
import sys
import time

from gi.repository import Gio, GLib

WATCHER_XML = """
<node>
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
</node>
"""


def write_items(path, items):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(items, f)
    os.replace(tmp, path)


def host(items_file):
    items = []
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)

    def on_call(connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            # An item names either its object path (on the caller's connection) or a bus name.
            if service.startswith("/"):
                item = {"bus": sender, "path": service}
            else:
                item = {"bus": service, "path": "/StatusNotifierItem"}
            items.append(item)
            write_items(items_file, items)
            connection.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                   "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (item["bus"] + item["path"],)))
        invocation.return_value(None)

    def on_get(connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [i["bus"] + i["path"] for i in items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)
    # The file appears once the name is owned: a program started after it finds the host.
    Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                                   lambda connection, name: write_items(items_file, items), None)
    GLib.MainLoop().run()


def call(bus, name, path, interface, method, params, reply_type):
    return bus.call_sync(name, path, interface, method, params, GLib.VariantType(reply_type),
                         Gio.DBusCallFlags.NONE, 5000, None).unpack()


def find_entry(layout, label):
    entry_id, props, children = layout
    if props.get("label", "").replace("_", "") == label:
        return entry_id
    for child in children:
        found = find_entry(child, label)
        if found is not None:
            return found
    return None


def click(items_file, label):
    with open(items_file) as f:
        items = json.load(f)
    if not items:
        sys.exit("no tray item is registered")
    item = items[-1]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    menu = call(bus, item["bus"], item["path"], "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")), "(v)")[0]
    layout = call(bus, item["bus"], menu, "com.canonical.dbusmenu", "GetLayout",
                  GLib.Variant("(iias)", (0, -1, ["label"])), "(u(ia{sv}av))")[1]
    entry = find_entry(layout, label)
    if entry is None:
        sys.exit("no tray menu entry %r" % label)
    # Sent as a tray host sends it, expecting no reply: a click on Quit may end the program
    # before it could answer.
    event = Gio.DBusMessage.new_method_call(item["bus"], menu, "com.canonical.dbusmenu", "Event")
    event.set_body(GLib.Variant("(isvu)", (entry, "clicked", GLib.Variant("i", 0), int(time.time()))))
    event.set_flags(Gio.DBusMessageFlags.NO_REPLY_EXPECTED)
    bus.send_message(event, Gio.DBusSendMessageFlags.NONE)
    bus.flush_sync(None)


if __name__ == "__main__":
    if sys.argv[1:2] == ["host"] and len(sys.argv) == 3:
        host(sys.argv[2])
    elif sys.argv[1:2] == ["click"] and len(sys.argv) == 4:
        click(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
