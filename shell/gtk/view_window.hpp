#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace wvs::gtk {

// The window that holds `view`, once it is in one.
inline GtkWindow* windowOf(WebKitWebView* view) {
    GtkWidget* top = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
    return top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

}  // namespace wvs::gtk
