// Windows a page opens (window.open, a link with a target), in-app: a window of their own, owned
// by (transient for) the opener's, around a web view related to the opener's (so with the same
// profile, process and page scripts, and window.opener kept), held by the opener's window.
#include "web_view_parts.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "page_chrome.hpp"
#include "page_close.hpp"
#include "print_dialog.hpp"
#include "view_window.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/origin_bar.hpp"
#include "webview_shell/popup_window.hpp"

namespace wvs::gtk {

PopupId WindowPopups::add(GtkWidget* window) {
    windows_.emplace(++made_, window);
    return made_;
}

GtkWidget* WindowPopups::find(PopupId id) const {
    const auto held = windows_.find(id);
    return held == windows_.end() ? nullptr : held->second;
}

void WindowPopups::forget(PopupId id) { windows_.erase(id); }

void WindowPopups::closeAll() {
    // Each window's destroy handler forgets it, in a list no longer this one.
    for (const auto& [id, window] : std::exchange(windows_, {})) gtk_widget_destroy(window);
}

namespace {

// The popup's window, once its view is in one and while it is one of its window's popups.
GtkWindow* livePopupWindow(WebKitWebView* popup) {
    PageLink* state = linkOf(popup);
    if (!state || !state->popup) return nullptr;
    const auto popups = state->windowPopups.lock();
    GtkWidget* window = popups ? popups->find(*state->popup) : nullptr;
    return window ? GTK_WINDOW(window) : nullptr;
}

// What the page asked of the window (window.open's features), in CSS pixels. The engine gives no
// position as 0, 0: a page that asks for the top left corner is placed as one that asks for none.
PopupRequest requestOf(WebKitWebView* popup) {
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(popup), &geometry);
    PopupRequest request;
    if (geometry.width > 0 && geometry.height > 0)
        request.size.emplace(static_cast<std::uint32_t>(geometry.width), static_cast<std::uint32_t>(geometry.height));
    if (geometry.x > 0 || geometry.y > 0)
        request.position.emplace(static_cast<std::uint32_t>(std::max(geometry.x, 0)),
                                 static_cast<std::uint32_t>(std::max(geometry.y, 0)));
    return request;
}

// Sized and placed as the page asked within the work area of the monitor its opener is on
// (webview_shell/popup_window.hpp): its page gets the size asked for below the origin bar every
// popup has. The window manager's frame is not known before the window is shown, and the toolkit
// places the window's own area, so none is counted. On Wayland a window cannot place itself: the
// compositor does, and only the size holds.
void sizeAndPlace(GtkWindow* window, WebKitWebView* popup) {
    GtkWindow* opener = gtk_window_get_transient_for(window);
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkWindow* openerNative = opener ? gtk_widget_get_window(GTK_WIDGET(opener)) : nullptr;
    GdkMonitor* monitor = openerNative ? gdk_display_get_monitor_at_window(display, openerNative)
                                       : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    if (area.width <= 0 || area.height <= 0) gdk_monitor_get_geometry(monitor, &area);
    // The origin bar is the first part of the window's content (windowContent).
    int barHeight = 0;
    if (GtkWidget* content = gtk_bin_get_child(GTK_BIN(window)); content && GTK_IS_CONTAINER(content)) {
        GList* parts = gtk_container_get_children(GTK_CONTAINER(content));
        if (parts) gtk_widget_get_preferred_height(GTK_WIDGET(parts->data), nullptr, &barHeight);
        g_list_free(parts);
    }
    const PhysicalRect placed = placePopup(requestOf(popup),
                                                PhysicalRect{area.x * scale, area.y * scale, area.width * scale, area.height * scale},
                                                FrameExtents{}, static_cast<double>(scale), barHeight * scale);
    gtk_window_resize(window, placed.width / scale, placed.height / scale);
    gtk_window_move(window, placed.x / scale, placed.y / scale);
}

void onPopupReadyToShow(WebKitWebView* popup, gpointer) {
    guardedCallback([&] {
        GtkWindow* window = livePopupWindow(popup);
        if (!window) return;
        sizeAndPlace(window, popup);
        gtk_widget_show_all(GTK_WIDGET(window));
        gtk_widget_grab_focus(GTK_WIDGET(popup));
    });
}

// A popup's title names its site before its page's title, so that a page cannot pose as another.
void onPopupTitle(WebKitWebView* popup, GParamSpec*, gpointer) {
    guardedCallback([&] {
        const char* uri = webkit_web_view_get_uri(popup);
        const char* title = webkit_web_view_get_title(popup);
        if (GtkWindow* window = livePopupWindow(popup))
            gtk_window_set_title(window, popupTitle(uri ? uri : "", title ? title : "").c_str());
    });
}

// A popup that prints and closes (print(); close()) goes once its print has been handed over.
void closePopup(WebKitWebView* popup) {
    GtkWindow* window = livePopupWindow(popup);
    if (!window) return;
    gtk_widget_hide(GTK_WIDGET(window));
    whenPrinted(popup, [window = GObjectPtr<GtkWidget>::retain(GTK_WIDGET(window))] {
        destroyWhenNoPrintWaits(window.get());
    });
}

// The window's popups forget one whose window went.
struct PopupEntry {
    std::weak_ptr<WindowPopups> popups;
    PopupId id = 0;
};

void onPopupDestroyed(GtkWidget*, gpointer data) {
    guardedCallback([&] {
        const auto* entry = static_cast<const PopupEntry*>(data);
        if (const auto popups = entry->popups.lock()) popups->forget(entry->id);
    });
}

}  // namespace

// A new window is a top-level document: an address the navigation rule refuses opens none.
GtkWidget* onCreate(WebKitWebView* opener, WebKitNavigationAction* action, gpointer) {
    return guardedCallback(
        [&]() -> GtkWidget* {
            PageLink* state = linkOf(opener);
            const auto host = state ? state->host.lock() : nullptr;
            const auto popups = state ? state->windowPopups.lock() : nullptr;
            if (!host || !popups) return nullptr;
            const char* requested = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (!allowsTopLevel(requested)) return nullptr;
            auto* popup = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener));
            GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            if (GtkWindow* parent = windowOf(opener)) gtk_window_set_transient_for(GTK_WINDOW(window), parent);
            gtk_window_set_title(GTK_WINDOW(window), popupTitle(requested && *requested ? requested : "about:blank", "").c_str());
            gtk_window_set_default_size(GTK_WINDOW(window), kDefaultPopupWidth, kDefaultPopupHeight);
            GtkWidget* content = windowContent(GTK_WINDOW(window), popup, *host->chrome, true);
            gtk_container_add(GTK_CONTAINER(window), content);
            const PopupId id = popups->add(window);
            g_signal_connect_data(window, "destroy", G_CALLBACK(onPopupDestroyed), new PopupEntry{popups, id},
                                  [](gpointer data, GClosure*) { delete static_cast<PopupEntry*>(data); }, GConnectFlags{});
            const std::string label = popupLabel(state->label, ++state->popupsOpened);
            installPopupBehaviour(popup, label, state->firstPage, state->host, state->windowPopups, id);
            if (host->attachPopup) host->attachPopup(popup, label);
            g_signal_connect(popup, "ready-to-show", G_CALLBACK(onPopupReadyToShow), nullptr);
            watchPageClose(GTK_WINDOW(window), popup, true, [popup] { closePopup(popup); });
            g_signal_connect(popup, "notify::title", G_CALLBACK(onPopupTitle), nullptr);
            g_signal_connect(popup, "notify::uri", G_CALLBACK(onPopupTitle), nullptr);
            return GTK_WIDGET(popup);
        },
        static_cast<GtkWidget*>(nullptr));
}

// A popup whose first navigation turned into a download has no page to show: it closes once the
// download starts, and the download goes on, reported near the opener's window.
GtkWindow* popupDownloadStarted(WebKitWebView* view) {
    PageLink* state = linkOf(view);
    GtkWindow* window = livePopupWindow(view);
    if (!state || !window || state->hasDocument) return windowOf(view);
    GtkWindow* opener = gtk_window_get_transient_for(window);
    gtk_widget_hide(GTK_WIDGET(window));
    // Not from inside the engine's signal: on the loop, if it is still open then.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, +[](gpointer data) -> gboolean {
        guardedCallback([&] {
            const auto* entry = static_cast<const PopupEntry*>(data);
            if (const auto popups = entry->popups.lock())
                if (GtkWidget* live = popups->find(entry->id)) gtk_widget_destroy(live);
        });
        return G_SOURCE_REMOVE;
    }, new PopupEntry{state->windowPopups, *state->popup}, [](gpointer data) { delete static_cast<PopupEntry*>(data); });
    return opener;
}

}  // namespace wvs::gtk
