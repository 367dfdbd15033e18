#include "shell_window.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "page_close.hpp"
#include "page_chrome.hpp"
#include "print_dialog.hpp"
#include "spell_checking.hpp"
#include "webview_shell/app_folders.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/page_closing.hpp"
#include "webview_shell/local_origin.hpp"
#include "webview_shell/shell_run.hpp"
#include "webview_shell/trace.hpp"

namespace wvs::gtk {
namespace {

constexpr const char* kClosableKey = "wvs-closable";

std::expected<GObjectPtr<GdkPixbuf>, std::string> pixbufFromIcon(const WindowIcon& icon) {
    if (auto fault = windowIconFault(icon)) return std::unexpected(std::move(*fault));
    // A copy: the toolkit may keep the image after the definition is gone.
    const GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
    return GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                                  static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                                  static_cast<int>(icon.width * 4)));
}

// The definition's image, then the larger ones the icon theme holds under the application identifier,
// the name the desktop entry installs them under: window managers and switchers draw bigger than the
// title bar, and a scaled-up 16x16 looks poor there. Run from a build tree, only the definition's
// image is found.
void setWindowIcons(GtkWindow* window, GObjectPtr<GdkPixbuf> own, const std::string& identifier) {
    std::vector<GObjectPtr<GdkPixbuf>> images;
    const int ownSize = gdk_pixbuf_get_width(own.get());
    images.push_back(std::move(own));
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    if (theme && !identifier.empty() && gtk_icon_theme_has_icon(theme, identifier.c_str())) {
        std::vector<int> sizes;
        const GMemoryPtr<gint> listed(gtk_icon_theme_get_icon_sizes(theme, identifier.c_str()));
        // Images only (a scalable one reports -1), and no larger than window managers draw.
        for (const gint* size = listed.get(); size && *size; ++size)
            if (*size > ownSize && *size <= 256) sizes.push_back(*size);
        std::sort(sizes.begin(), sizes.end());
        for (int size : sizes) {
            GError* raw = nullptr;
            auto image = GObjectPtr<GdkPixbuf>::adopt(
                gtk_icon_theme_load_icon(theme, identifier.c_str(), size, GTK_ICON_LOOKUP_FORCE_SIZE, &raw));
            GErrorPtr error(raw);
            if (image) images.push_back(std::move(image));
        }
    }
    GList* list = nullptr;
    for (auto it = images.rbegin(); it != images.rend(); ++it) list = g_list_prepend(list, it->get());
    gtk_window_set_icon_list(window, list);  // takes its own references
    g_list_free(list);
}

// The start-up trace's view of the first frames: the window's first frame drawn, and the first
// page's commit and end of load.
void traceFirstFrames(GtkWidget* window, WebKitWebView* view) {
    const gpointer tag = reinterpret_cast<gpointer>(&traceFirstFrames);
    g_signal_connect(window, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t*, gpointer tag) -> gboolean {
                         guardedCallback([&] {
                             g_signal_handlers_disconnect_matched(widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, tag);
                             traceMilestone("window's first frame drawn");
                         });
                         return FALSE;
                     }),
                     tag);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* changed, WebKitLoadEvent event, gpointer tag) {
                         guardedCallback([&] {
                             if (event == WEBKIT_LOAD_COMMITTED) traceMilestone("first page committed");
                             if (event != WEBKIT_LOAD_FINISHED) return;
                             traceMilestone("first page loaded");
                             g_signal_handlers_disconnect_matched(changed, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, tag);
                         });
                     }),
                     tag);
}

}  // namespace

bool closeRefused(GdkWindow* target) {
    gpointer widget = nullptr;
    if (target) gdk_window_get_user_data(target, &widget);
    const bool* closable = widget && GTK_IS_WINDOW(widget) ? findKept<bool>(widget, kClosableKey) : nullptr;
    return closable && !closeAllowed(*closable, CloseOrigin::User);
}

std::expected<std::unique_ptr<ShellWindow>, std::string> ShellWindow::create(const WindowDefinition& definition,
                                                                           const AppDefinition& app,
                                                                           WebContext& context,
                                                                           const PageChrome& chrome,
                                                                           std::function<void(WebKitWebView*)> prepareWebView,
                                                                           std::function<void()> onClosed) {
    std::unique_ptr<ShellWindow> self(new ShellWindow());
    self->label_ = definition.label;
    self->definition_ = &definition;
    self->onClosed_ = std::move(onClosed);
    GObjectPtr<GdkPixbuf> icon;
    if (app.defaultWindowIcon) {
        // A wrong icon is said, and the window goes without it, as on every platform.
        if (auto made = pixbufFromIcon(*app.defaultWindowIcon)) icon = std::move(*made);
        else std::fprintf(stderr, "%s\n", made.error().c_str());
    }

    // The web view first, and its first page asked for at once: the engine starts its web process
    // for the request, and that start (the longest step before the page can load) then runs while
    // the window is built and shown. The page scripts and handlers are in place before the request.
    WebKitWebView* webView = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context.get()));
    self->webView_ = webView;
    WebKitSettings* settings = webkit_web_view_get_settings(webView);
    webkit_settings_set_enable_javascript(settings, !definition.javascriptDisabled);
    if (definition.userAgent) webkit_settings_set_user_agent(settings, definition.userAgent->c_str());
    if (definition.devtools) webkit_settings_set_enable_developer_extras(settings, *definition.devtools);
    // Popups are made from this view and share its settings.
    if (context.compositing() == Compositing::Off)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (prepareWebView) prepareWebView(webView);
    checkSpellingWhenTyping(webView);
    traceMilestone("web view made");
    webkit_web_view_load_uri(webView, initialAddress(definition.address, kSchemeLocalOrigin).c_str());
    traceMilestone("first page asked for");

    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    self->window_ = GTK_WIDGET(window);
    gtk_window_set_title(window, definition.title.c_str());
    const SizeLimits limits = consistentLimits(sizeLimits(definition));
    const LogicalSize size = constrainedSize({definition.width, definition.height}, limits);
    gtk_window_set_default_size(window, static_cast<int>(size.width), static_cast<int>(size.height));
    gtk_window_set_resizable(window, definition.resizable);
    gtk_window_set_deletable(window, definition.closable);
    // The window manager still offers a close (a key, its menu): refused as the button is gone.
    keepOn(window, kClosableKey, std::make_unique<bool>(definition.closable));
    gtk_window_set_decorated(window, definition.decorations);
    gtk_window_set_accept_focus(window, definition.focusable);
    gtk_window_set_focus_on_map(window, definition.focus);
    gtk_window_set_keep_above(window, definition.alwaysOnTop);
    gtk_window_set_keep_below(window, definition.alwaysOnBottom);
    gtk_window_set_skip_taskbar_hint(window, definition.skipTaskbar);
    if (icon) {
        gtk_window_set_icon(window, icon.get());
        self->ownIcon_ = std::move(icon);
        self->iconName_ = app.config.identifier;
        g_signal_connect(window, "draw", G_CALLBACK(onFirstDraw), self.get());
    }

    GdkGeometry geometry{};
    int hints = 0;
    if (limits.maxWidth || limits.maxHeight) {
        geometry.max_width = static_cast<int>(limits.maxWidth.value_or(G_MAXINT16));
        geometry.max_height = static_cast<int>(limits.maxHeight.value_or(G_MAXINT16));
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints) gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));

    GtkWidget* content = windowContent(window, webView, chrome, false);
    // The least size is the content's: where the toolkit draws the title bar and shadow itself
    // (Wayland), a minimum given as a geometry hint is taken to hold them, and the page could be
    // made smaller than asked. The toolkit derives the window's hint from this on X11.
    if (definition.minWidth || definition.minHeight)
        gtk_widget_set_size_request(content, static_cast<int>(definition.minWidth.value_or(-1)),
                                    static_cast<int>(definition.minHeight.value_or(-1)));
    gtk_container_add(GTK_CONTAINER(window), content);
    watchPageClose(window, webView, false, [window] { destroyWhenNoPrintWaits(GTK_WIDGET(window)); });

    g_signal_connect(window, "destroy", G_CALLBACK(onDestroy), self.get());
    g_signal_connect(window, "map-event", G_CALLBACK(onMapped), self.get());

    if (definition.center && !definition.x && !definition.y) {
        self->center(FrameExtents{});
    } else if (definition.x || definition.y) {
        gtk_window_move(window, static_cast<int>(definition.x.value_or(0)), static_cast<int>(definition.y.value_or(0)));
    }
    if (definition.maximized) gtk_window_maximize(window);
    if (definition.fullscreen) gtk_window_fullscreen(window);

    if (definition.visible) gtk_widget_show_all(self->window_);
    else gtk_widget_show(GTK_WIDGET(webView));
    if (definition.focus) gtk_widget_grab_focus(GTK_WIDGET(webView));
    if (tracing()) traceFirstFrames(self->window_, webView);
    traceMilestone("window built and shown");

    return self;
}

ShellWindow::~ShellWindow() {
    if (iconsLater_) g_source_remove(iconsLater_);
    if (window_) {
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(window_);
    }
}

void ShellWindow::onDestroy(GtkWidget*, gpointer data) {
    guardedCallback([&] {
        auto* self = static_cast<ShellWindow*>(data);
        self->window_ = nullptr;
        self->webView_ = nullptr;
        if (self->onClosed_) self->onClosed_();
    });
}

// Reading the icon theme (its index and caches, from disk) takes a few milliseconds: it waits
// until the window's first frame is on the screen.
gboolean ShellWindow::onFirstDraw(GtkWidget* widget, cairo_t*, gpointer data) {
    guardedCallback([&] {
        auto* self = static_cast<ShellWindow*>(data);
        g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(onFirstDraw), data);
        if (!self->iconsLater_) self->iconsLater_ = g_idle_add_full(G_PRIORITY_LOW, onIconsLater, self, nullptr);
    });
    return FALSE;
}

gboolean ShellWindow::onIconsLater(gpointer data) {
    guardedCallback([&] {
        auto* self = static_cast<ShellWindow*>(data);
        self->iconsLater_ = 0;
        if (self->window_ && self->ownIcon_)
            setWindowIcons(GTK_WINDOW(self->window_), std::move(self->ownIcon_), self->iconName_);
    });
    return G_SOURCE_REMOVE;
}

gboolean ShellWindow::onMapped(GtkWidget* widget, GdkEvent*, gpointer data) {
    guardedCallback([&] { static_cast<ShellWindow*>(data)->recenter(widget); });
    return FALSE;
}

// Once mapped, the window manager's frame is known; centre again if it added one.
void ShellWindow::recenter(GtkWidget* widget) {
    if (recentered_ || !definition_->center || definition_->x || definition_->y) return;
    recentered_ = true;
    GdkWindow* gdkWindow = gtk_widget_get_window(widget);
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdkWindow, &frame);
    int x = 0, y = 0;
    gdk_window_get_origin(gdkWindow, &x, &y);
    const int scale = gdk_window_get_scale_factor(gdkWindow);
    const int width = gdk_window_get_width(gdkWindow);
    FrameExtents extents{
        .left = (x - frame.x) * scale,
        .right = (frame.width - width - (x - frame.x)) * scale,
        .top = (y - frame.y) * scale,
        .bottom = 0,
    };
    if (extents.left != 0 || extents.right != 0 || extents.top != 0) center(extents);
}

void ShellWindow::center(FrameExtents frame) {
    GdkDisplay* display = gdk_display_get_default();
    // The primary monitor is the one that holds the screen's origin.
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, 0, 0);
    if (!monitor) return;
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    if (area.width <= 0 || area.height <= 0) gdk_monitor_get_geometry(monitor, &area);

    const WindowDefinition& d = *definition_;
    CenteredPlacement placement = centerInWorkArea(CenteringInput{
        .inner = {d.width, d.height},
        .minWidth = d.minWidth,
        .minHeight = d.minHeight,
        .maxWidth = d.maxWidth,
        .maxHeight = d.maxHeight,
        .scale = static_cast<double>(scale),
        .workArea = {area.x * scale, area.y * scale, area.width * scale, area.height * scale},
        .frame = d.decorations ? frame : FrameExtents{},
    });
    gtk_window_move(GTK_WINDOW(window_), static_cast<int>(placement.logicalX), static_cast<int>(placement.logicalY));
}

}  // namespace wvs::gtk
