#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "webview_shell/platform.hpp"

namespace wvs::gtk {

// Saves the downloads of a context to the user's download folder and reports how each ended in one
// list (download_list.hpp), whose buttons open a file and its folder through `platform`.
void installDownloadHandling(WebKitWebContext* context, Platform& platform);

// Holds a web view's pages to the download gate (webview_shell/download_gate.hpp): a page's second
// download that the user did not start asks whether it may download several files. `started`
// hears of each download of its pages as it starts, and names the window the download is reported
// near (a popup closing for it names its opener's).
void watchDownloads(WebKitWebView* view, GtkWindow* (*started)(WebKitWebView* view));

// Downloads `address` for the user, who says where it goes (the context menu's "Save Link As" and
// its like); an address that is no download's (mayDownload) starts none.
void saveAs(WebKitWebView* view, const std::string& address);

}  // namespace wvs::gtk
