// A file manager on the session bus, for engine tests: owns org.freedesktop.FileManager1 and holds
// each ShowItems call until a line arrives on standard input, so that a test decides when the
// file manager answers. Prints "ready" once it owns the name and "ShowItems <uri> ..." per call.
#include <gio/gio.h>

#include <cstdio>
#include <deque>

namespace {

constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

// Calls awaiting an answer, oldest first. Returning a value or an error consumes the invocation,
// so each one is answered once and then dropped from here.
std::deque<GDBusMethodInvocation*> held;

void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer) {
    if (g_strcmp0(method, "ShowItems") != 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
        return;
    }
    GVariantIter* uris = nullptr;
    const char* startup = nullptr;
    // The iterator is newly allocated and freed below, while the strings read with "&s" are
    // borrowed from the parameters.
    g_variant_get(parameters, "(as&s)", &uris, &startup);
    std::printf("ShowItems");
    const char* uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri)) std::printf(" %s", uri);
    std::printf("\n");
    // Output to a pipe is buffered in full, so without the flush a waiting test would not see the
    // line.
    std::fflush(stdout);
    g_variant_iter_free(uris);
    held.push_back(invocation);
}

gboolean onInput(GIOChannel* channel, GIOCondition, gpointer loop) {
    char* line = nullptr;
    // End of input or a read error stops the program, even with calls still held.
    if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }
    g_free(line);
    // Each line releases one call. With two held, the first line answers the older; a line that
    // arrives when none is held is used up and not saved for later.
    if (!held.empty()) {
        // A null value sends an empty reply, as ShowItems declares no output.
        g_dbus_method_invocation_return_value(held.front(), nullptr);
        held.pop_front();
    }
    return G_SOURCE_CONTINUE;
}

// Runs once the bus is connected but before the name is requested, so the object is already
// registered when "ready" is printed.
void onBus(GDBusConnection* bus, const char*, gpointer) {
    static const GDBusInterfaceVTable vtable{onCall, nullptr, nullptr, {}};
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, nullptr,
                                      nullptr, nullptr);
    g_dbus_node_info_unref(node);
}

void onName(GDBusConnection*, const char*, gpointer) {
    std::printf("ready\n");
    std::fflush(stdout);
}

// Also called when no bus connection can be made, so the program ends instead of waiting for a
// name.
void onLost(GDBusConnection*, const char*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); }

}  // namespace

int main() {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    GIOChannel* input = g_io_channel_unix_new(0);
    // G_IO_HUP wakes the callback when the other end closes the pipe, which then ends the loop.
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), onInput, loop);
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE, onBus, onName,
                   onLost, loop, nullptr);
    g_main_loop_run(loop);
    return 0;
}
