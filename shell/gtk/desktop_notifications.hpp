#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "gobject_ptr.hpp"

namespace wvs::gtk {

// Shows pages' notifications through the desktop's notification service on the session bus, under
// the program's name and icon; activating one tells the page (its click event) and brings the
// program's window forward. Every bus call is asynchronous. Without a session bus connection the
// engine's own handling is left in place.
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
    struct Shown;
    static void onSignal(GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant* parameters,
                         gpointer self);
    static void onNotified(GObject* bus, GAsyncResult* result, gpointer data);
    static void onPageClosed(WebKitNotification* notification, gpointer self);
    void activated(std::uint32_t serviceId);
    void forget(std::uint32_t serviceId);

    GObjectPtr<GDBusConnection> bus_;
    std::string appName_, iconName_;
    std::function<void()> presentWindow_;
    guint subscription_ = 0;
    // Notifications the service has shown, by its id for them.
    std::map<std::uint32_t, GObjectPtr<WebKitNotification>> shown_;
    std::shared_ptr<DesktopNotifications*> self_ = std::make_shared<DesktopNotifications*>(this);
};

}  // namespace wvs::gtk
