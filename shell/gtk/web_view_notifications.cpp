/*
 * Offers a page's notification to the shell's desktop notifications, reached through the view's
 * host.
 */
#include "web_view_parts.hpp"

#include "desktop_notifications.hpp"
#include "webview_shell/guard.hpp"

namespace wvs::gtk {

gboolean onShowNotification(WebKitWebView* view, WebKitNotification* notification, gpointer) {
    return guardedCallback(
        [&]() -> gboolean {
            PageLink* state = linkOf(view);
            const auto host = state ? state->host.lock() : nullptr;
            DesktopNotifications* desktop = host ? host->notifications : nullptr;
            // FALSE, also when the view's state or host is gone, leaves the notification to the
            // engine.
            return desktop && desktop->show(notification);
        },
        gboolean{FALSE});
}

}  // namespace wvs::gtk
