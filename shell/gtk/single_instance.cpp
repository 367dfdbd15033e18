#include "single_instance.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "webview_shell/guard.hpp"

namespace wvs::gtk {
namespace {

// Whether a process owns `name` on the bus.
bool nameHasOwner(GDBusConnection* bus, const char* name) {
    const GVariantPtr reply(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply.get(), "(b)", &owned);
    return owned;
}

// GApplication hands a later start's platform data (where its tokens are) only to a class of its
// own, just before "activate": this one keeps the tokens on the application for the handler.
struct InstanceApplication {
    GApplication parent;
};
struct InstanceApplicationClass {
    GApplicationClass parent;
};

G_DEFINE_TYPE(InstanceApplication, instance_application, G_TYPE_APPLICATION)

constexpr const char* kTokensKey = "wvs-launch-tokens";

std::string lookUp(GVariant* platformData, const char* key) {
    const char* value = nullptr;
    if (!platformData || !g_variant_lookup(platformData, key, "&s", &value) || !value) return {};
    return value;
}

void instance_application_before_emit(GApplication* application, GVariant* platformData) {
    G_APPLICATION_CLASS(instance_application_parent_class)->before_emit(application, platformData);
    guardedCallback([&] {
        auto tokens = std::make_unique<LaunchTokens>(LaunchTokens{.startupId = lookUp(platformData, "desktop-startup-id"),
                                                                  .activationToken = lookUp(platformData, "activation-token")});
        keepOn(application, kTokensKey, std::move(tokens));
    });
}

void instance_application_init(InstanceApplication*) {}

void instance_application_class_init(InstanceApplicationClass* type) {
    G_APPLICATION_CLASS(type)->before_emit = instance_application_before_emit;
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::string& identifier) {
    auto instance = std::unique_ptr<SingleInstance>(new SingleInstance());
    if (!g_application_id_is_valid(identifier.c_str())) return instance;
    instance->application_ = GObjectPtr<GApplication>::adopt(G_APPLICATION(
        g_object_new(instance_application_get_type(), "application-id", identifier.c_str(), "flags",
                     G_APPLICATION_DEFAULT_FLAGS, nullptr)));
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

void SingleInstance::onActivated(std::function<void(const LaunchTokens&)> present) { present_ = std::move(present); }

void SingleInstance::activated(GApplication* application, gpointer self) {
    guardedCallback([&] {
        auto* instance = static_cast<SingleInstance*>(self);
        const auto* tokens = static_cast<const LaunchTokens*>(g_object_get_data(G_OBJECT(application), kTokensKey));
        if (instance->present_) instance->present_(tokens ? *tokens : LaunchTokens{});
        g_object_set_data(G_OBJECT(application), kTokensKey, nullptr);  // each start's own
    });
}

Activation activateRunningInstance(const std::string& identifier, std::chrono::milliseconds timeout) {
    if (!g_application_id_is_valid(identifier.c_str())) return Activation::NoInstance;
    auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus || !nameHasOwner(bus.get(), identifier.c_str())) return Activation::NoInstance;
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
    const GVariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), identifier.c_str(), path.c_str(), "org.freedesktop.Application", "Activate",
        g_variant_new("(a{sv})", &platform), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(timeout.count()),
        nullptr, nullptr));
    if (reply) return Activation::Activated;
    // An instance that ended while it was asked (it had left its loop) is none.
    return nameHasOwner(bus.get(), identifier.c_str()) ? Activation::NoAnswer : Activation::NoInstance;
}

}  // namespace wvs::gtk
