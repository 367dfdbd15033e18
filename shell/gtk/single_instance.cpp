#include "single_instance.hpp"

#include <algorithm>
#include <cstdlib>

#include "webview_shell/guard.hpp"

namespace wvs::gtk {
namespace {

// Whether a process owns `name` on the bus.
bool nameHasOwner(GDBusConnection* bus, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                  "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::string& identifier) {
    auto instance = std::unique_ptr<SingleInstance>(new SingleInstance());
    if (!g_application_id_is_valid(identifier.c_str())) return instance;
    instance->application_ =
        GObjectPtr<GApplication>::adopt(g_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    g_signal_connect(instance->application_.get(), "activate", G_CALLBACK(activated), instance.get());
    // Without a session bus GIO registers the application as a local one and says so with no error.
    if (g_application_register(instance->application_.get(), nullptr, nullptr)) return instance;
    // A failure while the name has an owner is an owner that did not answer.
    if (GDBusConnection* bus = g_application_get_dbus_connection(instance->application_.get()))
        instance->ownerUnresponsive_ = nameHasOwner(bus, identifier.c_str());
    instance->application_.reset();
    return instance;
}

bool SingleInstance::secondary() const {
    return application_ && g_application_get_is_remote(application_.get());
}

void SingleInstance::activateOwner() {
    if (!secondary()) return;
    g_application_activate(application_.get());
    // The request is sent without waiting for a reply; make sure it has left before the process ends.
    if (GDBusConnection* bus = g_application_get_dbus_connection(application_.get()))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

GDBusConnection* SingleInstance::bus() const {
    return application_ ? g_application_get_dbus_connection(application_.get()) : nullptr;
}

void SingleInstance::onActivated(std::function<void()> present) { present_ = std::move(present); }

void SingleInstance::activated(GApplication*, gpointer self) {
    guardedCallback([&] {
        auto* instance = static_cast<SingleInstance*>(self);
        if (instance->present_) instance->present_();
    });
}

Activation activateRunningInstance(const std::string& identifier, std::chrono::milliseconds timeout) {
    if (!g_application_id_is_valid(identifier.c_str())) return Activation::noInstance;
    auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus || !nameHasOwner(bus.get(), identifier.c_str())) return Activation::noInstance;
    // The object path a registered application is found at: its identifier with dots as slashes.
    std::string path = "/" + identifier;
    std::ranges::replace(path, '.', '/');
    std::ranges::replace(path, '-', '_');
    // What the desktop gave this start to let the window it activates take the focus.
    GVariantBuilder platform;
    g_variant_builder_init(&platform, G_VARIANT_TYPE("a{sv}"));
    if (const char* startup = std::getenv("DESKTOP_STARTUP_ID"); startup && g_utf8_validate(startup, -1, nullptr))
        g_variant_builder_add(&platform, "{sv}", "desktop-startup-id", g_variant_new_string(startup));
    if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN"); token && g_utf8_validate(token, -1, nullptr))
        g_variant_builder_add(&platform, "{sv}", "activation-token", g_variant_new_string(token));
    GVariant* reply = g_dbus_connection_call_sync(bus.get(), identifier.c_str(), path.c_str(), "org.freedesktop.Application",
                                                  "Activate", g_variant_new("(a{sv})", &platform), nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(timeout.count()),
                                                  nullptr, nullptr);
    if (reply) {
        g_variant_unref(reply);
        return Activation::activated;
    }
    // An instance that ended while it was asked (it had left its loop) is none.
    return nameHasOwner(bus.get(), identifier.c_str()) ? Activation::noAnswer : Activation::noInstance;
}

}  // namespace wvs::gtk
