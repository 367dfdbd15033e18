"""A desktop notification service on a session bus that records what it is asked to show.

Prints one JSON line per call ({"call": "Notify", "app_name": ..., ...}); a line "invoke ID ACTION"
on standard input makes it say that the user activated that action of notification ID, "spoof ID
ACTION" says the same from another connection of the bus, one that does not own the service's name,
and "close ID REASON" says that notification ID went (REASON 1 expired, 2 dismissed by the user).

  notification_service.py BUS-ADDRESS [--capabilities body,actions] [--reply-delay-ms N]
                          [--capabilities-delay-ms N]"""
import argparse
import json
import sys
import threading

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""
PATH = "/org/freedesktop/Notifications"
NAME = "org.freedesktop.Notifications"


def emit(record):
    print(json.dumps(record), flush=True)


def connect(address):
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)


class Service:
    def __init__(self, address, capabilities, reply_delay_ms, capabilities_delay_ms):
        self.address = address
        self.capabilities = capabilities
        self.reply_delay_ms = reply_delay_ms
        self.capabilities_delay_ms = capabilities_delay_ms
        self.bus = connect(address)
        self.stranger = None
        info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
        self.bus.register_object(PATH, info, self.call, None, None)
        self.next_id = 1
        Gio.bus_own_name_on_connection(self.bus, NAME, Gio.BusNameOwnerFlags.NONE,
                                       lambda *_: emit({"event": "ready"}), lambda *_: emit({"event": "lost"}))

    def call(self, connection, sender, path, interface, method, params, invocation):
        args = params.unpack()
        if method == "GetCapabilities":
            answer = GLib.Variant("(as)", (self.capabilities,))
            if self.capabilities_delay_ms:
                GLib.timeout_add(self.capabilities_delay_ms, lambda: invocation.return_value(answer) and False)
            else:
                invocation.return_value(answer)
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("recorder", "tests", "1", "1.2")))
        elif method == "Notify":
            app_name, replaces, icon, summary, body, actions, hints, timeout = args
            number = replaces or self.next_id
            self.next_id += 1
            emit({"call": "Notify", "id": number, "app_name": app_name, "app_icon": icon, "summary": summary,
                  "body": body, "actions": actions, "hints": {k: str(v) for k, v in hints.items()}})
            answer = GLib.Variant("(u)", (number,))
            if self.reply_delay_ms:
                GLib.timeout_add(self.reply_delay_ms, lambda: invocation.return_value(answer) and False)
            else:
                invocation.return_value(answer)
        elif method == "CloseNotification":
            emit({"call": "CloseNotification", "id": args[0]})
            invocation.return_value(None)

    def close(self, number, reason):
        self.bus.emit_signal(None, PATH, NAME, "NotificationClosed", GLib.Variant("(uu)", (number, reason)))
        self.bus.flush_sync(None)

    def invoke(self, number, action, spoofed=False):
        if spoofed and self.stranger is None:
            self.stranger = connect(self.address)
        bus = self.stranger if spoofed else self.bus
        bus.emit_signal(None, PATH, NAME, "ActionInvoked", GLib.Variant("(us)", (number, action)))
        bus.flush_sync(None)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("address")
    parser.add_argument("--capabilities", default="body,actions")
    parser.add_argument("--reply-delay-ms", type=int, default=0)
    parser.add_argument("--capabilities-delay-ms", type=int, default=0)
    options = parser.parse_args()
    loop = GLib.MainLoop()
    service = Service(options.address, options.capabilities.split(","), options.reply_delay_ms,
                      options.capabilities_delay_ms)

    def read_commands():
        for line in sys.stdin:
            words = line.split()
            if len(words) == 3 and words[0] in ("invoke", "spoof"):
                GLib.idle_add(lambda n=int(words[1]), a=words[2], s=words[0] == "spoof": service.invoke(n, a, s) and False)
            elif len(words) == 3 and words[0] == "close":
                GLib.idle_add(lambda n=int(words[1]), r=int(words[2]): service.close(n, r) and False)
        GLib.idle_add(loop.quit)

    threading.Thread(target=read_commands, daemon=True).start()
    loop.run()


if __name__ == "__main__":
    main()
