#pragma once

#include <webkit2/webkit2.h>

namespace wvs::gtk {

// Prints a web view's page through the engine's print operation, after GTK's print dialog. The
// dialog is shown without a nested main loop (the engine's own dialog runs one): the windows, the
// bridge and the page go on while it is open. The choices of the last print (printer, paper, ...)
// are offered again for the rest of the run. One dialog per web view: asking again brings it forward.
// `operation` may be null (a key asks), or the engine's own one for a page's window.print().
void showPrintDialog(WebKitWebView* view, WebKitPrintOperation* operation);

}  // namespace wvs::gtk
