#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace wvs::gtk {

// A page's alert, confirm and prompt in the program's own dialog (webview_shell/page_dialogs.hpp):
// titled by the page's host, its text shown as text, modeless (the window's keys for reload, back
// and forward, and its close button, keep working while it shows: each answers it as cancelled
// first), and, for a page that raises them one after another, a way to stop them.
void watchPageDialogs(GtkWindow* window, WebKitWebView* view);

// Whether the page waits on one of those dialogs now.
bool pageDialogOpen(WebKitWebView* view);
// The user leaves the page (a reload, Back, Forward, a close): the dialog it waits on, and any it
// raises on its way out, are answered as cancelled (alert: closed, confirm: false, prompt: null), so
// that the page can go.
void leavingPage(WebKitWebView* view);
// The user stopped the page's dialogs: its questions before it is left are not asked either.
bool pageDialogsStopped(WebKitWebView* view);

}  // namespace wvs::gtk
