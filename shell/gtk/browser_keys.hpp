#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace wvs::gtk {

// Gives a window's web view the browser's keys and mouse buttons (webview_shell/browser_keys.hpp:
// reload, back and forward, find, print), its find bar, and printing (print_dialog.hpp) for Ctrl+P
// and the page's window.print(). Returns what the window holds in place of `page`, the widget that
// holds the view: the find bar above it. The page has every key first; only keys it leaves alone
// act. Arrow keys are the exception: the engine never hands them back (it counts them as its own
// scrolling keys), so Alt+Left and Alt+Right act before the page sees them.
GtkWidget* withBrowserKeys(GtkWindow* window, WebKitWebView* view, GtkWidget* page);

// A key pressed where the page cannot have it (in a dialog it waits on): the keys that reload, go
// back or go forward act on `view` at once. True when one did.
bool actOnNavigationKey(WebKitWebView* view, GdkEventKey* event);

}  // namespace wvs::gtk
