#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>

#include "webview_shell/shell_session.hpp"

namespace wvs::gtk {

// The command bridge on WebKitGTK: page script POSTs to the IPC scheme, and the engine tells us
// the calling document's origin (the Origin header it sets itself) and the calling web view. The
// calls go to the session's router, carrying its key.
class Bridge {
public:
    Bridge(ShellSession& session, WebKitWebContext* context);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Adds the document-creation scripts to a web view and remembers its window's label.
    void attach(WebKitWebView* webView, const std::string& windowLabel);
    // A web view that shares the scripts of one already attached (a popup), under its own label.
    void registerView(WebKitWebView* webView, const std::string& windowLabel);
    // Forgets a web view; done by itself when the view is destroyed, so that a later view at the
    // same address is a new one to it.
    void detach(WebKitWebView* webView);

private:
    static void onRequest(WebKitURISchemeRequest* request, gpointer self);
    static void onLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer self);
    static void onDestroyed(GtkWidget* webView, gpointer self);
    void handle(WebKitURISchemeRequest* request);
    void watch(WebKitWebView* webView);

    ShellSession& session_;
    // By the views it was given, each until it is destroyed.
    std::map<WebKitWebView*, std::string> labels_;
    // Calls taken later (runLater) find the bridge gone once this is.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wvs::gtk
