#include "chrome_style.hpp"

#include "gobject_ptr.hpp"

namespace wvs::gtk {
namespace {

constexpr const char* kChromeStyle =
    // Thin, over the page's top edge, in the theme's own progress colour (its accent).
    "progressbar.wvs-loading, progressbar.wvs-loading trough, progressbar.wvs-loading progress {"
    "  min-height: 3px; padding: 0; margin: 0; }"
    "progressbar.wvs-loading trough { background: none; border: none; box-shadow: none; }"
    "progressbar.wvs-loading progress { border: none; border-radius: 0; }"
    // Thin, in the theme's window colours, with a line between it and the page.
    "box.wvs-origin-bar { padding: 2px 8px; border-bottom: 1px solid @borders; background-color: @theme_bg_color; }"
    "box.wvs-origin-bar button { padding: 0 8px; min-height: 0; }"
    "box.wvs-origin-bar .wvs-not-secure { font-weight: bold; }";

void installOnce(GtkWidget* widget) {
    static bool installed = false;
    if (installed) return;
    installed = true;
    auto css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), kChromeStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(widget), GTK_STYLE_PROVIDER(css.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

void addChromeClass(GtkWidget* widget, const char* styleClass) {
    installOnce(widget);
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), styleClass);
}

}  // namespace wvs::gtk
