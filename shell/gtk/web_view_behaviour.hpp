#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "desktop_notifications.hpp"
#include "page_chrome.hpp"
#include "downloads.hpp"  // the shell installs downloads with the web views' behaviour
#include "permission_memory.hpp"

namespace wvs::gtk {

// What the browser behaviour of a web view needs from the shell around it.
struct BehaviourHost {
    // Registers a popup's web view with the bridge under a label of its own (the bridge lets it
    // go when it is destroyed).
    std::function<void(WebKitWebView* popup, const std::string& label)> attachPopup;
    // The profile's remembered permission answers; none, and every request is asked.
    PermissionMemory* permissions = nullptr;
    // Shows pages' notifications on the desktop; none, and the engine shows them its own way.
    DesktopNotifications* notifications = nullptr;
    // The shell's page script's report of the user's typing, as it is with this run's key
    // (webview_shell/unresponsive_renderer.hpp).
    std::string typedWorkMessage;
    // What a popup's window shows around its page.
    const PageChrome* chrome = nullptr;
};

// The behaviour a hosted application expects from a browser: popups (window.open, target links the
// link script leaves alone) as in-app windows that share the profile and keep window.opener;
// permission requests answered by the user in a modeless prompt; recovery when the web process
// dies; navigations held to the shell's navigation rule (webview_shell/navigation_rule.hpp).
// `webView` is a window's own: the popups its pages open are held by it and close with it. The
// host is held weakly. `firstPage`: where the window's web view went first, where the error page's
// "Try again" leads when the page that failed cannot be loaded again (tryAgainAddress).
void installWebViewBehaviour(WebKitWebView* webView, const std::string& label, const std::string& firstPage,
                             const std::shared_ptr<const BehaviourHost>& host);

}  // namespace wvs::gtk
