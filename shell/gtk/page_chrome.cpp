/*
 * Builds what a window shows around its web view, and changes it while the page holds the whole
 * screen. windowContent wraps the view in layers, the overlay first, then the browser keys, then a
 * box with the origin bar on top, and keeps the Fullscreen state on the view. The engine's enter
 * and leave signals find that state again through the view. Entering puts the bar away and shows
 * the notice for a while; leaving undoes both, and the window's place too where coverMonitor had
 * set it.
 */
#include "page_chrome.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <memory>
#include <optional>
#include <utility>

#include "browser_keys.hpp"
#include "gobject_ptr.hpp"
#include "origin_bar.hpp"
#include "page_dialogs.hpp"
#include "page_loading.hpp"
#include "view_window.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/page_dialogs.hpp"

namespace wvs::gtk {
namespace {

constexpr const char* kFullscreenKey = "wvs-fullscreen";

// While a page holds the whole screen: the origin bar is out of the way, and a notice the page
// cannot cover says whose page it is and how to leave, for a few seconds.
struct Fullscreen {
    GtkWidget* bar = nullptr;
    GtkWidget* notice = nullptr;
    GtkWidget* headline = nullptr;
    // Id of the pending timeout that hides the notice, 0 when none runs.
    guint hide = 0;
    // Where the window was, when the program itself took it to full screen.
    std::optional<GdkRectangle> restore;

    // The timeout holds a bare pointer to this state, so it must not outlive it.
    ~Fullscreen() { stopTimer(); }
    void stopTimer() {
        if (hide) g_source_remove(std::exchange(hide, 0));
    }
};

Fullscreen* fullscreenOf(WebKitWebView* view) {
    return findKept<Fullscreen>(view, kFullscreenKey);
}

// An X11 window manager that cannot take a window to full screen (none at all, or one without the
// desktop's full-screen state) would leave the page full screen inside its window only: the
// program then places the window over its monitor itself, and puts it back after.
bool windowManagerFullscreens(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
    GdkScreen* screen = gtk_window_get_screen(window);
    if (GDK_IS_X11_SCREEN(screen))
        return gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
#endif
    return true;
}

bool coverMonitor(GtkWindow* window, Fullscreen& state) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    // A window not yet realized has no GdkWindow, and one the manager can take to full screen is
    // left to it: `restore` is not set in either case.
    if (!native || windowManagerFullscreens(window)) return false;
    GdkRectangle was{};
    gtk_window_get_position(window, &was.x, &was.y);
    gtk_window_get_size(window, &was.width, &was.height);
    state.restore = was;
    GdkRectangle monitor{};
    // Monitors share one desktop plane: a second 1920x1080 monitor to the right of a first of the
    // same size gives x 1920, y 0, and the window moves there, not to 0, 0.
    gdk_monitor_get_geometry(gdk_display_get_monitor_at_window(gdk_window_get_display(native), native), &monitor);
    gtk_window_move(window, monitor.x, monitor.y);
    gtk_window_resize(window, monitor.width, monitor.height);
    gtk_window_present(window);
    return true;
}

bool uncoverMonitor(GtkWindow* window, Fullscreen& state) {
    if (!state.restore) return false;
    // Emptied as it is read, so a second leave finds nothing and does not move the window again.
    const GdkRectangle was = *std::exchange(state.restore, std::nullopt);
    gtk_window_resize(window, was.width, was.height);
    gtk_window_move(window, was.x, was.y);
    return true;
}

gboolean onEnterFullscreen(WebKitWebView* view, gpointer) {
    return guardedCallback([&]() -> gboolean {
        Fullscreen* state = fullscreenOf(view);
        GtkWindow* window = windowOf(view);
        if (!state || !window) return FALSE;
        // Child visibility is apart from the bar's own shown or hidden state, which stays as it
        // was for when the page gives the screen back.
        gtk_widget_set_child_visible(state->bar, FALSE);
        const char* uri = webkit_web_view_get_uri(view);
        const FullscreenNotice notice = fullscreenNotice(uri ? uri : "");
        gtk_label_set_text(GTK_LABEL(state->headline), notice.headline.c_str());
        gtk_widget_show(state->notice);
        // Entering again while a notice is up starts its time afresh; the old timeout would hide
        // it early.
        state->stopTimer();
        state->hide = g_timeout_add(static_cast<guint>(kFullscreenNoticeTime.count()), +[](gpointer data) -> gboolean {
            auto* shown = static_cast<Fullscreen*>(data);
            // The source ends with this call: its id is cleared so that stopTimer does not remove
            // one that is gone.
            shown->hide = 0;
            gtk_widget_hide(shown->notice);
            return G_SOURCE_REMOVE;
        }, state);
        // Otherwise the engine asks the window manager.
        return coverMonitor(window, *state) ? TRUE : FALSE;
    }, gboolean{FALSE});
}

gboolean onLeaveFullscreen(WebKitWebView* view, gpointer) {
    return guardedCallback([&]() -> gboolean {
        Fullscreen* state = fullscreenOf(view);
        GtkWindow* window = windowOf(view);
        if (!state || !window) return FALSE;
        state->stopTimer();
        gtk_widget_hide(state->notice);
        gtk_widget_set_child_visible(state->bar, TRUE);
        gtk_widget_queue_resize(state->bar);
        return uncoverMonitor(window, *state) ? TRUE : FALSE;
    }, gboolean{FALSE});
}

GtkWidget* fullscreenNoticeOver(GtkOverlay* overlay, Fullscreen& state) {
    GtkWidget* notice = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_style_context_add_class(gtk_widget_get_style_context(notice), "osd");
    gtk_widget_set_halign(notice, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(notice, GTK_ALIGN_START);
    gtk_widget_set_margin_top(notice, 32);
    state.headline = gtk_label_new(nullptr);
    auto bold = std::unique_ptr<PangoAttrList, decltype(&pango_attr_list_unref)>(pango_attr_list_new(), pango_attr_list_unref);
    pango_attr_list_insert(bold.get(), pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    gtk_label_set_attributes(GTK_LABEL(state.headline), bold.get());
    GtkWidget* hint = gtk_label_new(fullscreenNotice("").hint.c_str());
    for (GtkWidget* label : {state.headline, hint}) {
        gtk_widget_set_margin_start(label, 24);
        gtk_widget_set_margin_end(label, 24);
        gtk_box_pack_start(GTK_BOX(notice), label, FALSE, FALSE, 0);
    }
    gtk_widget_set_margin_top(state.headline, 12);
    gtk_widget_set_margin_bottom(hint, 12);
    // The order matters: show_all must reach the labels before no_show_all shuts it out, then the
    // box alone is hidden. A plain show of the box later brings up everything, while a show_all
    // further out leaves it hidden.
    gtk_widget_show_all(notice);
    gtk_widget_set_no_show_all(notice, TRUE);
    gtk_widget_hide(notice);
    gtk_overlay_add_overlay(overlay, notice);
    gtk_overlay_set_overlay_pass_through(overlay, notice, TRUE);
    return notice;
}

}  // namespace

GtkWidget* windowContent(GtkWindow* window, WebKitWebView* view, const PageChrome& chrome, bool popup) {
    // withLoadingIndicator also leaves its bar on the view, where watchPageLoads picks it up
    // below, so it has to come first.
    GtkWidget* page = withLoadingIndicator(view);
    auto fullscreen = std::make_unique<Fullscreen>();
    fullscreen->notice = fullscreenNoticeOver(GTK_OVERLAY(page), *fullscreen);
    GtkWidget* keys = withBrowserKeys(window, view, page);
    fullscreen->bar = originBarFor(view, chrome, popup);

    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(content), fullscreen->bar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(content), keys, TRUE, TRUE, 0);
    gtk_widget_show(content);

    // The view holds the state from here and `fullscreen` is empty, so its widgets are filled in
    // and packed before this.
    keepOn(view, kFullscreenKey, std::move(fullscreen));
    g_signal_connect(view, "enter-fullscreen", G_CALLBACK(onEnterFullscreen), nullptr);
    g_signal_connect(view, "leave-fullscreen", G_CALLBACK(onLeaveFullscreen), nullptr);
    watchPageLoads(window, view, chrome.productName);
    watchPageDialogs(window, view);
    return content;
}

}  // namespace wvs::gtk
