#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <string>

#include "webview_shell/bridge_envelope.hpp"
#include "webview_shell/command_router.hpp"

namespace wvs::gtk {

// The command bridge on WebKitGTK: page script POSTs to the IPC scheme, and the engine tells us
// the calling document's origin (the Origin header it sets itself) and the calling web view.
class Bridge {
public:
    Bridge(const AppDefinition& app, const ShellConfig& config, Platform& platform, WebKitWebContext* context);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Adds the document-creation scripts to a web view and remembers its window's label.
    void attach(WebKitWebView* webView, const std::string& windowLabel);
    // A web view that shares the scripts of one already attached (a popup), under its own label.
    void registerView(WebKitWebView* webView, const std::string& windowLabel);
    void detach(WebKitWebView* webView);
    // Hands an event of the shell's own to the listeners of the page in the web view with this label.
    void emitEvent(std::string_view label, std::string_view event, const nlohmann::json& payload) {
        router_.emitEvent(label, event, payload);
    }

private:
    static void onRequest(WebKitURISchemeRequest* request, gpointer self);
    static void onLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer self);
    void handle(WebKitURISchemeRequest* request);
    void watch(WebKitWebView* webView);

    const AppDefinition& app_;
    const ShellConfig& config_;
    CommandRouter router_;
    std::string keyHex_;
    std::map<WebKitWebView*, std::string> labels_;
};

}  // namespace wvs::gtk
