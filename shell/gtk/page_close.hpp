#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

namespace wvs::gtk {

// A window closed as a browser closes a tab (webview_shell/page_closing.hpp): a close request first
// gives the page its beforeunload; where the page asks, the program's own question ("Leave this
// page?") decides; the window goes once the page lets it, at the user's second request, or when the
// page has not answered in time. Before it goes, the page leaves for a blank document, so that its
// pagehide and unload handlers run (a draft saved, a beacon sent) as they would in a browser.
// `close` takes the window down, once. `pageMayClose`: the page's own window.close() closes it too
// (a popup's). The same question answers the page's beforeunload when it is left any other way.
void watchPageClose(GtkWindow* window, WebKitWebView* view, bool pageMayClose, std::function<void()> close);

// A close request from the window system for `target`; false when it is no watched window.
bool requestPageClose(GdkWindow* target);

}  // namespace wvs::gtk
