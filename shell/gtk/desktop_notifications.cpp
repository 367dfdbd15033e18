#include "desktop_notifications.hpp"

#include "webview_shell/guard.hpp"

namespace wvs::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

}  // namespace

// A Notify call on its way: the page's notification, and the way back to its owner while it lives.
struct DesktopNotifications::Shown {
    std::weak_ptr<DesktopNotifications*> owner;
    GObjectPtr<WebKitNotification> notification;
};

DesktopNotifications::DesktopNotifications(GDBusConnection* bus, std::string appName, std::string iconName,
                                           std::function<void()> presentWindow)
    : bus_(GObjectPtr<GDBusConnection>::retain(bus)),
      appName_(std::move(appName)),
      iconName_(std::move(iconName)),
      presentWindow_(std::move(presentWindow)) {
    if (!bus_) return;
    subscription_ = g_dbus_connection_signal_subscribe(bus_.get(), kService, kInterface, nullptr, kPath, nullptr,
                                                       G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
}

DesktopNotifications::~DesktopNotifications() {
    *self_ = nullptr;
    if (subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
    for (const auto& [id, notification] : shown_) g_signal_handlers_disconnect_by_data(notification.get(), this);
}

bool DesktopNotifications::show(WebKitNotification* notification) {
    if (!bus_) return false;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // The service's "default" action is a click on the notification itself.
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Open");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The desktop entry is named like the icon: the application identifier.
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(iconName_.c_str()));
    const char* title = webkit_notification_get_title(notification);
    const char* body = webkit_notification_get_body(notification);
    auto* shown = new Shown{self_, GObjectPtr<WebKitNotification>::retain(notification)};
    g_dbus_connection_call(bus_.get(), kService, kPath, kInterface, "Notify",
                           g_variant_new("(susssasa{sv}i)", appName_.c_str(), 0u, iconName_.c_str(), title ? title : "",
                                         body ? body : "", &actions, &hints, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, onNotified, shown);
    return true;
}

void DesktopNotifications::onNotified(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Shown> shown(static_cast<Shown*>(data));
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw);
    std::unique_ptr<GError, GErrorFree> error(raw);
    guardedCallback([&] {
        // No service to show it: there is nothing else to show it with, and nothing to tell the page.
        if (!reply) return;
        guint32 id = 0;
        g_variant_get(reply, "(u)", &id);
        g_variant_unref(reply);
        const auto owner = shown->owner.lock();
        DesktopNotifications* self = owner ? *owner : nullptr;
        if (!self) return;
        g_signal_connect(shown->notification.get(), "closed", G_CALLBACK(onPageClosed), self);
        self->shown_[id] = std::move(shown->notification);
    });
}

void DesktopNotifications::onSignal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                    GVariant* parameters, gpointer data) {
    guardedCallback([&] {
        auto* self = static_cast<DesktopNotifications*>(data);
        if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            guint32 id = 0;
            const char* action = nullptr;
            g_variant_get(parameters, "(u&s)", &id, &action);
            if (g_strcmp0(action, "default") == 0) self->activated(id);
        } else if (g_strcmp0(signal, "NotificationClosed") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
            guint32 id = 0, reason = 0;
            g_variant_get(parameters, "(uu)", &id, &reason);
            self->forget(id);
        }
    });
}

void DesktopNotifications::activated(std::uint32_t serviceId) {
    const auto found = shown_.find(serviceId);
    if (found == shown_.end()) return;
    webkit_notification_clicked(found->second.get());
    if (presentWindow_) presentWindow_();
}

void DesktopNotifications::forget(std::uint32_t serviceId) {
    const auto found = shown_.find(serviceId);
    if (found == shown_.end()) return;
    g_signal_handlers_disconnect_by_data(found->second.get(), this);
    shown_.erase(found);
}

// The page closed its notification (or navigated away): the desktop takes it down too.
void DesktopNotifications::onPageClosed(WebKitNotification* notification, gpointer data) {
    guardedCallback([&] {
        auto* self = static_cast<DesktopNotifications*>(data);
        for (const auto& [id, shown] : self->shown_) {
            if (shown.get() != notification) continue;
            g_dbus_connection_call(self->bus_.get(), kService, kPath, kInterface, "CloseNotification",
                                   g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                                   nullptr);
            self->forget(id);
            return;
        }
    });
}

}  // namespace wvs::gtk
