"""The desktop portal's network monitor on a session bus (org.freedesktop.portal.NetworkMonitor,
version 3), which GIO's network monitor asks where it uses portals, with the proxy resolver GIO
then asks too (no proxy for any address). A line "up" or "down" on
standard input changes what it reports and emits its changed signal; it prints one JSON line per
call and per change.

  network_portal.py BUS-ADDRESS [--down]"""
import argparse
import json
import sys
import threading

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.portal.NetworkMonitor">
    <method name="GetAvailable"><arg type="b" name="available" direction="out"/></method>
    <method name="GetMetered"><arg type="b" name="metered" direction="out"/></method>
    <method name="GetConnectivity"><arg type="u" name="connectivity" direction="out"/></method>
    <method name="GetStatus"><arg type="a{sv}" name="status" direction="out"/></method>
    <method name="CanReach">
      <arg type="s" name="hostname" direction="in"/><arg type="u" name="port" direction="in"/>
      <arg type="b" name="reachable" direction="out"/>
    </method>
    <signal name="changed"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.ProxyResolver">
    <method name="Lookup">
      <arg type="s" name="uri" direction="in"/><arg type="as" name="proxies" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""
PATH = "/org/freedesktop/portal/desktop"
NAME = "org.freedesktop.portal.Desktop"
MONITOR = "org.freedesktop.portal.NetworkMonitor"
# GNetworkConnectivity: 1 local only, 4 full.
LOCAL, FULL = 1, 4


def emit(record):
    print(json.dumps(record), flush=True)


class Portal:
    def __init__(self, address, available):
        self.available = available
        self.bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        # Where GIO uses portals it looks proxies up there too: every address goes direct.
        node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
        self.bus.register_object(PATH, node.interfaces[0], self.call, lambda *_: GLib.Variant("u", 3), None)
        self.bus.register_object(PATH, node.interfaces[1], self.lookup, lambda *_: GLib.Variant("u", 1), None)
        Gio.bus_own_name_on_connection(self.bus, NAME, Gio.BusNameOwnerFlags.NONE,
                                       lambda *_: emit({"event": "ready"}), lambda *_: emit({"event": "lost"}))

    def call(self, connection, sender, path, interface, method, params, invocation):
        emit({"call": method})
        connectivity = FULL if self.available else LOCAL
        if method == "GetAvailable":
            invocation.return_value(GLib.Variant("(b)", (self.available,)))
        elif method == "GetMetered":
            invocation.return_value(GLib.Variant("(b)", (False,)))
        elif method == "GetConnectivity":
            invocation.return_value(GLib.Variant("(u)", (connectivity,)))
        elif method == "GetStatus":
            invocation.return_value(GLib.Variant("(a{sv})", ({
                "available": GLib.Variant("b", self.available), "metered": GLib.Variant("b", False),
                "connectivity": GLib.Variant("u", connectivity)},)))
        else:
            invocation.return_value(GLib.Variant("(b)", (self.available,)))

    def lookup(self, connection, sender, path, interface, method, params, invocation):
        invocation.return_value(GLib.Variant("(as)", (["direct://"],)))

    def set(self, available):
        self.available = available
        self.bus.emit_signal(None, PATH, MONITOR, "changed", None)
        self.bus.flush_sync(None)
        emit({"event": "set", "available": available})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("address")
    parser.add_argument("--down", action="store_true")
    options = parser.parse_args()
    loop = GLib.MainLoop()
    portal = Portal(options.address, not options.down)

    def read_commands():
        for line in sys.stdin:
            if line.strip() in ("up", "down"):
                GLib.idle_add(lambda up=line.strip() == "up": portal.set(up) and False)
        GLib.idle_add(loop.quit)

    threading.Thread(target=read_commands, daemon=True).start()
    loop.run()


if __name__ == "__main__":
    main()
