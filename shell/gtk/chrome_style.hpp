#pragma once

#include <gtk/gtk.h>

namespace wvs::gtk {

// The look of the shell's own chrome around pages, in the theme's colours: the origin bar
// ("wvs-origin-bar", its "wvs-not-secure" words) and the loading indicator ("wvs-loading"). Installed
// for the screen once, at the first widget that asks for a class of it.
void addChromeClass(GtkWidget* widget, const char* styleClass);

}  // namespace wvs::gtk
