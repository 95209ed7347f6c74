#!/usr/bin/python3
"""A small StatusNotifierWatcher for the tray tests, on the session bus its
environment names.

It owns org.kde.StatusNotifierWatcher, says that a host is registered, and
records the items that register. It reports on standard output, one JSON
object a line, and takes commands on standard input, one a line:

  layout         the first item's properties and its menu (com.canonical.dbusmenu)
  click ID       sends the menu item ID a "clicked" event
  quit           ends

Reports: {"ready": true} once the name is owned, {"registered": {...}} for
each item, and one answer per command ({"error": text} when it failed).
"""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
PROPERTIES = "org.freedesktop.DBus.Properties"


def report(value):
    print(json.dumps(value), flush=True)


def plain(value):
    """D-Bus values as JSON-friendly Python values."""
    if isinstance(value, (dbus.Boolean,)):
        return bool(value)
    if isinstance(value, (dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64, dbus.Byte)):
        return int(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    return value


def menu_node(node):
    """(id, properties, children) of a dbusmenu layout as a dict."""
    ident, props, children = node
    return {"id": int(ident), "props": plain(props), "children": [menu_node(c) for c in children]}


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.bus = bus
        self.items = []  # (bus name, object path)

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # Items give their object path (then the sender is the bus name) or a bus name.
        if service.startswith("/"):
            name, path = sender, service
        else:
            name, path = service, "/StatusNotifierItem"
        self.items.append((name, path))
        self.StatusNotifierItemRegistered(name + path)
        report({"registered": {"service": name, "path": path}})

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    def _properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array([n + p for n, p in self.items], signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self._properties()[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self._properties()

    # Commands from the test.
    def layout(self):
        name, path = self.items[0]
        item = self.bus.get_object(name, path)
        props = plain(item.GetAll(ITEM, dbus_interface=PROPERTIES))
        menu = self.bus.get_object(name, props["Menu"])
        _, root = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU)
        return {"item": props, "menu": menu_node(root)}

    def click(self, ident):
        name, path = self.items[0]
        item = self.bus.get_object(name, path)
        menu_path = item.Get(ITEM, "Menu", dbus_interface=PROPERTIES)
        menu = self.bus.get_object(name, menu_path)
        menu.Event(dbus.Int32(ident), "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0), dbus_interface=MENU)
        return {"clicked": ident}


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)  # owned while referenced
    loop = GLib.MainLoop()

    def on_command(channel, condition):
        line = sys.stdin.readline()
        if not line or line.strip() == "quit":
            loop.quit()
            return False
        words = line.split()
        try:
            if words[0] == "layout":
                report(watcher.layout())
            elif words[0] == "click":
                report(watcher.click(int(words[1])))
            else:
                report({"error": "unknown command " + words[0]})
        except Exception as error:  # the test reads the failure
            report({"error": str(error)})
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_command)
    report({"ready": True})
    loop.run()
    del name


if __name__ == "__main__":
    main()
