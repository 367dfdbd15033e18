/*
 * Gives a web view its behaviour: a PageLink stored on the view, and the signal handlers that look
 * it up there. A window's own view and a popup's view share the same wiring and differ in who
 * holds the list of popups. The own view owns that list and closes it when destroyed, while a
 * popup's view only refers to it.
 */
#include "web_view_parts.hpp"

#include <memory>

#include "context_menu.hpp"
#include "webview_shell/guard.hpp"

namespace wvs::gtk {
namespace {

// A window's own view goes with its window: so do the popups its pages opened, before the view's
// state (and the shell's objects their handlers reach) can go.
void onViewDestroyed(GtkWidget* view, gpointer) {
    guardedCallback([&] {
        PageLink* state = linkOf(WEBKIT_WEB_VIEW(view));
        if (state && state->ownPopups) state->ownPopups->closeAll();
    });
}

PageLink& install(WebKitWebView* webView, const std::string& label, const std::string& firstPage,
                   std::weak_ptr<const BehaviourHost> host) {
    auto state = std::make_unique<PageLink>();
    state->label = label;
    state->firstPage = firstPage;
    state->host = std::move(host);
    // Stored before any signal is connected: the handlers are given no user data and reach the
    // state through linkOf. The view owns it from here, so the returned reference is good only as
    // long as the view keeps it.
    PageLink& kept = keepOn(webView, kBehaviourKey, std::move(state));
    // Top-level data: documents stay the engine's to refuse too, whatever its default becomes.
    webkit_settings_set_allow_top_navigation_to_data_urls(webkit_web_view_get_settings(webView), FALSE);
    g_signal_connect(webView, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
    g_signal_connect(webView, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
    g_signal_connect(webView, "permission-request", G_CALLBACK(onPermissionRequest), nullptr);
    g_signal_connect(webView, "show-notification", G_CALLBACK(onShowNotification), nullptr);
    g_signal_connect(webView, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), nullptr);
    watchResponsiveness(webView);
    g_signal_connect(webView, "create", G_CALLBACK(onCreate), nullptr);
    watchDownloads(webView, popupDownloadStarted);
    watchContextMenu(webView);
    return kept;
}

}  // namespace

void installWebViewBehaviour(WebKitWebView* webView, const std::string& label, const std::string& firstPage,
                             const std::shared_ptr<const BehaviourHost>& host) {
    PageLink& state = install(webView, label, firstPage, host);
    state.ownPopups = std::make_shared<WindowPopups>();
    // The same list through the weak pointer, so onCreate finds it alike from a window's view and
    // from a popup's.
    state.windowPopups = state.ownPopups;
    g_signal_connect(webView, "destroy", G_CALLBACK(onViewDestroyed), nullptr);
}

void installPopupBehaviour(WebKitWebView* popup, const std::string& label, const std::string& firstPage,
                           const std::weak_ptr<const BehaviourHost>& host, const std::weak_ptr<WindowPopups>& popups, PopupId id) {
    PageLink& state = install(popup, label, firstPage, host);
    // Weak, so a popup does not keep the list alive; once the window's view has let it go,
    // onCreate opens nothing more from here.
    state.windowPopups = popups;
    state.popup = id;
}

}  // namespace wvs::gtk
