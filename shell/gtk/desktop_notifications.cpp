#include "desktop_notifications.hpp"

#include <algorithm>

#include "webview_shell/guard.hpp"
#include "webview_shell/notification_text.hpp"

namespace wvs::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

}  // namespace

DesktopNotifications::DesktopNotifications(GDBusConnection* bus, std::string appName, std::string iconName,
                                           std::function<void()> presentWindow)
    : bus_(GObjectPtr<GDBusConnection>::retain(bus)),
      cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())),
      appName_(std::move(appName)),
      iconName_(std::move(iconName)),
      presentWindow_(std::move(presentWindow)) {
    if (!bus_) return;
    subscription_ = g_dbus_connection_signal_subscribe(bus_.get(), kService, kInterface, nullptr, kPath, nullptr,
                                                       G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
    watch_ = g_bus_watch_name_on_connection(bus_.get(), kService, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                            onServiceVanished, this, nullptr);
}

DesktopNotifications::~DesktopNotifications() {
    g_cancellable_cancel(cancellable_.get());
    if (watch_) g_bus_unwatch_name(watch_);
    if (subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
    for (const Entry& entry : entries_) g_signal_handlers_disconnect_by_data(entry.notification.get(), this);
}

bool DesktopNotifications::show(WebKitNotification* notification) {
    if (!bus_) return false;
    if (entries_.size() >= kNotificationsOpen) {
        const auto oldest = entries_.begin();
        if (oldest->id) closeOnDesktop(oldest->service, oldest->id);
        closeForPage(oldest);
    }
    Entry& entry = entries_.emplace_back();
    entry.serial = nextSerial_++;
    entry.notification = GObjectPtr<WebKitNotification>::retain(notification);
    // Connected before anything is sent: a page may close its notification before the service answers.
    g_signal_connect(notification, "closed", G_CALLBACK(onPageClosed), this);
    if (capabilities_ == Capabilities::Known) send(entry);
    else askCapabilities();
    return true;
}

void DesktopNotifications::askCapabilities() {
    if (capabilities_ == Capabilities::Asking) return;
    capabilities_ = Capabilities::Asking;
    g_dbus_connection_call(bus_.get(), kService, kPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(), onCapabilities, this);
}

void DesktopNotifications::onCapabilities(GObject* bus, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw));
    GErrorPtr error(raw);
    if (cancelled(error)) return;  // the owner is gone
    guardedCallback([&] {
        bool markup = true;  // no answer: escape, which at worst shows an entity as written
        if (reply) {
            const char** borrowed = nullptr;
            g_variant_get(reply.get(), "(^a&s)", &borrowed);
            const GMemoryPtr<const char*> names(borrowed);
            markup = false;
            for (const char** name = names.get(); name && *name; ++name)
                if (g_strcmp0(*name, "body-markup") == 0) markup = true;
        }
        auto* self = static_cast<DesktopNotifications*>(data);
        self->bodyMarkup_ = markup;
        self->capabilities_ = Capabilities::Known;
        for (Entry& entry : self->entries_)
            if (!entry.sent) self->send(entry);
    });
}

void DesktopNotifications::send(Entry& entry) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // The service's "default" action is a click on the notification itself.
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Open");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The desktop entry is named like the icon: the application identifier.
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(iconName_.c_str()));
    const char* title = webkit_notification_get_title(entry.notification.get());
    const char* body = webkit_notification_get_body(entry.notification.get());
    const NotificationText text = notificationText(title ? title : "", body ? body : "", bodyMarkup_);

    auto message = GObjectPtr<GDBusMessage>::adopt(g_dbus_message_new_method_call(kService, kPath, kInterface, "Notify"));
    g_dbus_message_set_body(message.get(),
                            g_variant_new("(susssasa{sv}i)", appName_.c_str(), 0u, iconName_.c_str(),
                                          text.summary.c_str(), text.body.c_str(), &actions, &hints, -1));
    entry.sent = true;
    // The reply names the service's connection, which its signals for this notification come from.
    g_dbus_connection_send_message_with_reply(bus_.get(), message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, -1, nullptr,
                                              cancellable_.get(), onNotified,
                                              std::make_unique<Pending>(Pending{this, entry.serial}).release());
}

void DesktopNotifications::onNotified(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* raw = nullptr;
    auto reply = GObjectPtr<GDBusMessage>::adopt(
        g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(bus), result, &raw));
    if (reply && g_dbus_message_to_gerror(reply.get(), &raw)) reply.reset();
    GErrorPtr error(raw);
    if (cancelled(error)) return;  // the owner is gone
    guardedCallback([&] {
        DesktopNotifications* self = pending->owner;
        const auto entry = self->find([&](const Entry& e) { return e.serial == pending->serial; });
        GVariant* body = reply ? g_dbus_message_get_body(reply.get()) : nullptr;
        const char* service = reply ? g_dbus_message_get_sender(reply.get()) : nullptr;
        if (!body || !service || !g_variant_is_of_type(body, G_VARIANT_TYPE("(u)"))) {
            // No service to show it: there is nothing else to show it with.
            if (entry != self->entries_.end()) self->closeForPage(entry);
            return;
        }
        guint32 id = 0;
        g_variant_get(body, "(u)", &id);
        // Closed by the page, or taken down for a newer one, while the service was showing it.
        if (entry == self->entries_.end()) {
            self->closeOnDesktop(service, id);
            return;
        }
        // An id the service gives again stands for this notification only.
        const auto earlier = self->find([&](const Entry& e) { return e.id == id && e.service == service; });
        if (earlier != self->entries_.end()) self->closeForPage(earlier);
        entry->service = service;
        entry->id = id;
    });
}

void DesktopNotifications::onSignal(GDBusConnection*, const char* sender, const char*, const char*, const char* signal,
                                    GVariant* parameters, gpointer data) {
    guardedCallback([&] {
        auto* self = static_cast<DesktopNotifications*>(data);
        const auto shownBy = [&](guint32 id) {
            return self->find([&](const Entry& e) { return e.id == id && sender && e.service == sender; });
        };
        if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            guint32 id = 0;
            const char* action = nullptr;
            g_variant_get(parameters, "(u&s)", &id, &action);
            const auto entry = shownBy(id);
            if (entry == self->entries_.end() || g_strcmp0(action, "default") != 0) return;
            webkit_notification_clicked(entry->notification.get());
            if (self->presentWindow_) self->presentWindow_();
        } else if (g_strcmp0(signal, "NotificationClosed") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
            guint32 id = 0, reason = 0;
            g_variant_get(parameters, "(uu)", &id, &reason);
            // Dismissed by the user, expired, or taken down by the service: the page's goes too.
            if (const auto entry = shownBy(id); entry != self->entries_.end()) self->closeForPage(entry);
        }
    });
}

// The service left the bus (it ended, or another took its name): what it showed went with it, and
// the next one may read other markup.
void DesktopNotifications::onServiceVanished(GDBusConnection*, const char*, gpointer data) {
    guardedCallback([&] {
        auto* self = static_cast<DesktopNotifications*>(data);
        if (self->capabilities_ == Capabilities::Known) self->capabilities_ = Capabilities::Unknown;
        for (auto entry = self->entries_.begin(); entry != self->entries_.end();) {
            const auto next = std::next(entry);
            if (!entry->service.empty()) self->closeForPage(entry);
            entry = next;
        }
    });
}

// The page closed its notification (or navigated away): the desktop takes it down too.
void DesktopNotifications::onPageClosed(WebKitNotification* notification, gpointer data) {
    guardedCallback([&] {
        auto* self = static_cast<DesktopNotifications*>(data);
        const auto entry = self->find([&](const Entry& e) { return e.notification.get() == notification; });
        if (entry == self->entries_.end()) return;
        if (entry->id) self->closeOnDesktop(entry->service, entry->id);
        self->erase(entry);
    });
}

void DesktopNotifications::closeOnDesktop(const std::string& service, std::uint32_t id) {
    // To the connection that showed it, and no other: a service started since has its own ids.
    g_dbus_connection_call(bus_.get(), service.c_str(), kPath, kInterface, "CloseNotification", g_variant_new("(u)", id),
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable_.get(), nullptr, nullptr);
}

std::list<DesktopNotifications::Entry>::iterator DesktopNotifications::find(
    const std::function<bool(const Entry&)>& matches) {
    return std::find_if(entries_.begin(), entries_.end(), matches);
}

void DesktopNotifications::erase(std::list<Entry>::iterator entry) {
    g_signal_handlers_disconnect_by_func(entry->notification.get(), reinterpret_cast<gpointer>(onPageClosed), this);
    entries_.erase(entry);
}

void DesktopNotifications::closeForPage(std::list<Entry>::iterator entry) {
    const auto notification = GObjectPtr<WebKitNotification>::retain(entry->notification.get());
    erase(entry);
    // The engine fires the page's close event.
    webkit_notification_close(notification.get());
}

}  // namespace wvs::gtk
