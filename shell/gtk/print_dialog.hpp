#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

namespace wvs::gtk {

// Printing a web view's page through the engine's print operation, after GTK's print dialog. The
// choices of the last print (printer, paper, ...) are offered again for the rest of the run. One
// dialog per web view: asking again while it is open brings it forward.

// Ctrl+P: the dialog is shown without a nested loop; the windows, the bridge and the page go on
// while it is open.
void showPrintDialog(WebKitWebView* view);

// A page's print() (the engine's `print` signal, with its operation): returns once the user has
// answered, as browsers do, so that the page's script waits and what is printed is what the page
// showed at its call (a close() it makes next waits for the print, see whenPrinted). The engine
// holds the page until the signal's handler returns and offers no way to answer later, so the
// dialog runs a main loop of its own, nested in the handler: the program's only one. Everything
// else goes on inside it; what could harm the page's web view there (closing its window) waits for
// the dialog to end (cancelWaitingPrint). A page that calls print() again after the user cancelled is
// ignored for a while (webview_shell/print_pacing.hpp), and so is a call while a dialog is open.
void printForPage(WebKitWebView* view, WebKitPrintOperation* operation);

// The dialog a page's print() waits on, if one does.
GtkWindow* waitingPrintDialog();
// Ends that dialog as cancelled, if it is `view`'s (any view's when null): its loop returns at once.
void cancelWaitingPrint(WebKitWebView* view = nullptr);
// Destroys a window now; while a page's print() waits, that dialog is cancelled first and the
// window goes once the loop has returned, so that no web view goes while the engine is in its
// handler, and a close request never waits on a dialog.
void destroyWhenNoPrintWaits(GtkWidget* window);

// Runs `then` once the view's prints have been handed to the printer (now, when none is on its way).
void whenPrinted(WebKitWebView* view, std::move_only_function<void()> then);

}  // namespace wvs::gtk
