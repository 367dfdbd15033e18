#include "web_view_parts.hpp"

#include <memory>

#include "context_menu.hpp"

namespace wvs::gtk {

void installWebViewBehaviour(WebKitWebView* webView, const std::string& label, const std::string& firstPage,
                             const BehaviourHost& host) {
    auto state = std::make_unique<ViewState>();
    state->label = label;
    state->firstPage = firstPage;
    state->host = &host;
    keepOn(webView, kBehaviourKey, std::move(state));
    // Top-level data: documents stay the engine's to refuse too, whatever its default becomes.
    webkit_settings_set_allow_top_navigation_to_data_urls(webkit_web_view_get_settings(webView), FALSE);
    g_signal_connect(webView, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
    g_signal_connect(webView, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
    g_signal_connect(webView, "permission-request", G_CALLBACK(onPermissionRequest), nullptr);
    g_signal_connect(webView, "show-notification", G_CALLBACK(onShowNotification), nullptr);
    g_signal_connect(webView, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), nullptr);
    watchResponsiveness(webView);
    g_signal_connect(webView, "create", G_CALLBACK(onCreate), nullptr);
    watchDownloads(webView);
    watchContextMenu(webView);
}

}  // namespace wvs::gtk
