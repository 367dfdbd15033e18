#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "page_chrome.hpp"

namespace wvs::gtk {

// The bar above the page that says whose site the window shows (webview_shell/origin_bar.hpp): a
// lock for a private connection or "Not secure", the host with its registrable part in bold, and
// "Open in Browser". It follows the view's committed documents; hidden while none needs it. Its
// labels are read by screen readers; it takes no keyboard focus from the page.
GtkWidget* originBarFor(WebKitWebView* view, const PageChrome& chrome, bool popup);

}  // namespace wvs::gtk
