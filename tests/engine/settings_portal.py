"""The desktop's settings portal on a session bus, answering org.freedesktop.appearance color-scheme.

Prints one JSON line per call ({"call": "ReadOne", "args": [...], "time": its time.monotonic()}). Version 2 has
ReadOne; version 1 has only Read, whose answer is the value in a variant in a variant, as portals
before ReadOne answer. --silent takes every call and never answers. A line "set N" on standard input
changes the value and emits SettingChanged.

  settings_portal.py BUS-ADDRESS [--version 1|2] [--color-scheme N] [--silent]"""
import argparse
import json
import sys
import threading
import time

from gi.repository import Gio, GLib

READ_ONE = """
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>"""
INTERFACE = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg type="as" name="namespaces" direction="in"/><arg type="a{sa{sv}}" name="value" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>@READ_ONE@
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/><arg type="s" name="key"/><arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""
PATH = "/org/freedesktop/portal/desktop"
NAME = "org.freedesktop.portal.Desktop"
SETTINGS = "org.freedesktop.portal.Settings"
APPEARANCE = "org.freedesktop.appearance"


def emit(record):
    print(json.dumps(record), flush=True)


class Portal:
    def __init__(self, address, version, color_scheme, silent):
        self.version = version
        self.color_scheme = color_scheme
        self.silent = silent
        self.held = []  # calls never answered
        self.bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        xml = INTERFACE.replace("@READ_ONE@", READ_ONE if version >= 2 else "")
        info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
        self.bus.register_object(PATH, info, self.call, self.get_property, None)
        Gio.bus_own_name_on_connection(self.bus, NAME, Gio.BusNameOwnerFlags.NONE,
                                       lambda *_: emit({"event": "ready"}), lambda *_: emit({"event": "lost"}))

    def get_property(self, connection, sender, path, interface, name):
        return GLib.Variant("u", self.version)

    def value(self):
        return GLib.Variant("u", self.color_scheme)

    def call(self, connection, sender, path, interface, method, params, invocation):
        args = params.unpack()
        emit({"call": method, "args": list(args), "time": time.monotonic()})
        if self.silent:
            self.held.append(invocation)
            return
        if method == "ReadAll":
            found = {APPEARANCE: {"color-scheme": self.value()}} if not args[0] or APPEARANCE in args[0] else {}
            invocation.return_value(GLib.Variant("(a{sa{sv}})", (found,)))
        elif tuple(args) != (APPEARANCE, "color-scheme"):
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
        elif method == "ReadOne":
            invocation.return_value(GLib.Variant("(v)", (self.value(),)))
        else:
            invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", self.value()),)))

    def set(self, color_scheme):
        self.color_scheme = color_scheme
        self.bus.emit_signal(None, PATH, SETTINGS, "SettingChanged",
                             GLib.Variant("(ssv)", (APPEARANCE, "color-scheme", self.value())))
        self.bus.flush_sync(None)
        emit({"event": "set", "color-scheme": color_scheme})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("address")
    parser.add_argument("--version", type=int, default=2)
    parser.add_argument("--color-scheme", type=int, default=0)
    parser.add_argument("--silent", action="store_true")
    options = parser.parse_args()
    loop = GLib.MainLoop()
    portal = Portal(options.address, options.version, options.color_scheme, options.silent)

    def read_commands():
        for line in sys.stdin:
            words = line.split()
            if len(words) == 2 and words[0] == "set":
                GLib.idle_add(lambda n=int(words[1]): portal.set(n) and False)
        GLib.idle_add(loop.quit)

    threading.Thread(target=read_commands, daemon=True).start()
    loop.run()


if __name__ == "__main__":
    main()
