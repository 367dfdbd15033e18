#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace wvs::gtk {

// The web view with what shows over it: the loading indicator, a thin bar along the top edge in the
// theme's accent. Returns the widget that takes the view's place in its window.
GtkWidget* withLoadingIndicator(WebKitWebView* view);

// The window's documents as the user waits for them, decided by the shell's core
// (webview_shell/load_watch.hpp, load_retry.hpp, load_failure.hpp): a load that has shown nothing
// after half a second shows the indicator until its first paint; one without any response after a
// minute is stopped; a document that fails to load is replaced by the program's page saying what
// happened, which tries it again by itself (as the network comes back, and on a growing interval
// while the window is shown) unless it sent a form or met a bad certificate. `productName` names the
// program on that page. The view must be in `window` already.
void watchPageLoads(GtkWindow* window, WebKitWebView* view, const std::string& productName);

}  // namespace wvs::gtk
