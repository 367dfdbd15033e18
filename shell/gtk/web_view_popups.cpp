#include "web_view_parts.hpp"

#include <string>

#include "page_chrome.hpp"
#include "page_close.hpp"
#include "print_dialog.hpp"
#include "view_window.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/origin_bar.hpp"
#include "webview_shell/popup_window.hpp"

namespace wvs::gtk {
namespace {

void onPopupReadyToShow(WebKitWebView* popup, gpointer) {
    guardedCallback([&] {
        GtkWindow* window = windowOf(popup);
        if (!window) return;
        GdkRectangle geometry{};
        webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(popup), &geometry);
        if (geometry.width > 0 && geometry.height > 0) gtk_window_resize(window, geometry.width, geometry.height);
        gtk_widget_show_all(GTK_WIDGET(window));
        gtk_widget_grab_focus(GTK_WIDGET(popup));
    });
}

// A popup's title names its site before its page's title, so that a page cannot pose as another.
void onPopupTitle(WebKitWebView* popup, GParamSpec*, gpointer) {
    guardedCallback([&] {
        const char* uri = webkit_web_view_get_uri(popup);
        const char* title = webkit_web_view_get_title(popup);
        if (GtkWindow* window = windowOf(popup))
            gtk_window_set_title(window, popupTitle(uri ? uri : "", title ? title : "").c_str());
    });
}

// A popup that prints and closes (print(); close()) goes once its print has been handed over.
void closePopup(WebKitWebView* popup) {
    GtkWindow* window = windowOf(popup);
    if (!window) return;
    gtk_widget_hide(GTK_WIDGET(window));
    whenPrinted(popup, [window = GObjectPtr<GtkWidget>::retain(GTK_WIDGET(window))] {
        destroyWhenNoPrintWaits(window.get());
    });
}

void onPopupDestroyed(GtkWidget*, gpointer data) {
    guardedCallback([&] {
        auto* popup = static_cast<WebKitWebView*>(data);
        if (ViewState* state = behaviourOf(popup); state && state->host && state->host->detachPopup)
            state->host->detachPopup(popup);
    });
}

}  // namespace

// A popup shares the opener's profile, process and page scripts, and keeps window.opener. A new
// window is a top-level document: an address the navigation rule refuses opens none.
GtkWidget* onCreate(WebKitWebView* opener, WebKitNavigationAction* action, gpointer) {
    return guardedCallback(
        [&]() -> GtkWidget* {
            ViewState* state = behaviourOf(opener);
            if (!state) return nullptr;
            if (!allowsTopLevel(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))))
                return nullptr;
            auto* popup = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener));
            GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            if (GtkWindow* parent = windowOf(opener)) gtk_window_set_transient_for(GTK_WINDOW(window), parent);
            const char* requested = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            gtk_window_set_title(GTK_WINDOW(window), popupTitle(requested && *requested ? requested : "about:blank", "").c_str());
            gtk_window_set_default_size(GTK_WINDOW(window), kDefaultPopupWidth, kDefaultPopupHeight);
            gtk_container_add(GTK_CONTAINER(window), windowContent(GTK_WINDOW(window), popup, *state->host->chrome, true));
            const std::string label = popupLabel(state->label, ++state->popups);
            installWebViewBehaviour(popup, label, state->firstPage, *state->host);
            if (state->host->attachPopup) state->host->attachPopup(popup, label);
            g_signal_connect(popup, "ready-to-show", G_CALLBACK(onPopupReadyToShow), nullptr);
            watchPageClose(GTK_WINDOW(window), popup, true, [popup] { closePopup(popup); });
            g_signal_connect(popup, "notify::title", G_CALLBACK(onPopupTitle), nullptr);
            g_signal_connect(popup, "notify::uri", G_CALLBACK(onPopupTitle), nullptr);
            g_signal_connect(window, "destroy", G_CALLBACK(onPopupDestroyed), popup);
            return GTK_WIDGET(popup);
        },
        static_cast<GtkWidget*>(nullptr));
}

}  // namespace wvs::gtk
