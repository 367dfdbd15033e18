#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "gobject_ptr.hpp"

namespace wvs::gtk {

// Shows pages' notifications through the desktop's notification service on the session bus, under
// the program's name and icon; activating one tells the page (its click event) and brings the
// program's window forward. Every bus call is asynchronous. Without a session bus connection the
// engine's own handling is left in place.
//
// What a page sends is bounded and shown as text (webview_shell/notification_text.hpp): the service
// is asked once for its capabilities, and notifications wait for that answer. A notification is
// known by the service's id for it together with the service's unique bus name, so that a service
// that restarts and reuses an id cannot route its clicks to a page, and signals from anyone but the
// service are ignored. At most kNotificationsOpen are on the desktop at once. Whenever the desktop's
// notification goes (dismissed, expired, taken down for a newer one, its service gone) or cannot
// be shown, the page's is closed: it hears its close event.
class DesktopNotifications {
public:
    // `bus` may be null. `appName` and `iconName` are what the desktop shows the notifications under.
    DesktopNotifications(GDBusConnection* bus, std::string appName, std::string iconName,
                         std::function<void()> presentWindow);
    ~DesktopNotifications();
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    // Takes over showing a page's notification. False: not taken, the engine shows it its own way.
    bool show(WebKitNotification* notification);

private:
    // One page notification, from show() until it leaves the desktop.
    struct Entry {
        std::uint64_t serial = 0;
        GObjectPtr<WebKitNotification> notification;
        bool sent = false;     // Notify is on its way or answered
        std::string service;   // the unique bus name of the service that showed it
        std::uint32_t id = 0;  // that service's id for it; 0 until it answered
    };
    enum class Capabilities { Unknown, Asking, Known };
    // A Notify on its way: its owner (reached only while the call is not cancelled) and its entry.
    struct Pending {
        DesktopNotifications* owner = nullptr;
        std::uint64_t serial = 0;
    };

    static void onSignal(GDBusConnection*, const char* sender, const char*, const char*, const char* signal,
                         GVariant* parameters, gpointer self);
    static void onCapabilities(GObject* bus, GAsyncResult* result, gpointer data);
    static void onNotified(GObject* bus, GAsyncResult* result, gpointer data);
    static void onPageClosed(WebKitNotification* notification, gpointer self);
    static void onServiceVanished(GDBusConnection*, const char*, gpointer self);

    void askCapabilities();
    void send(Entry& entry);
    void closeOnDesktop(const std::string& service, std::uint32_t id);
    std::list<Entry>::iterator find(const std::function<bool(const Entry&)>& matches);
    // Drops an entry without telling the page: the page closed its notification.
    void erase(std::list<Entry>::iterator entry);
    // Drops an entry and tells the page that its notification closed: it is off the desktop, or
    // never got there. Whatever a page shows is shown or closed, never lost.
    void closeForPage(std::list<Entry>::iterator entry);

    GObjectPtr<GDBusConnection> bus_;
    // Every call's; cancelled when this object goes, so that no answer reaches it after.
    GObjectPtr<GCancellable> cancellable_;
    std::string appName_, iconName_;
    std::function<void()> presentWindow_;
    guint subscription_ = 0;
    guint watch_ = 0;
    Capabilities capabilities_ = Capabilities::Unknown;
    bool bodyMarkup_ = true;  // until the service says otherwise, nothing a page sends is taken as markup
    std::uint64_t nextSerial_ = 1;
    std::list<Entry> entries_;  // oldest first
};

}  // namespace wvs::gtk
