/*
 * Answers plug-in requests about windows, monitors, the pointer, folders and images, and passes
 * addresses and files on to other desktop programs. Window requests start by finding the window by
 * its label, and an unknown label gives an empty or false result, or does nothing. Opening and
 * revealing run as GIO calls: a heap-allocated request travels as the callback's data, and each
 * callback takes it back into a unique_ptr, finishes the call and reports through `done`. These
 * calls and script evaluation share one cancellable, which the destructor cancels, so a callback
 * that arrives later sees the cancellation and returns before touching `done`.
 */
#include "gtk_platform.hpp"

#include "compositing_choice.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <utility>

#include "webview_shell/fatal.hpp"
#include "webview_shell/guard.hpp"

namespace wvs::gtk {
namespace {

// GDK measures monitors in application pixels, so each value is multiplied by the scale factor to
// give device pixels. At scale 2, a monitor at (1920, 0) of 1920 x 1080 becomes (3840, 0) and 3840
// x 2160.
MonitorInfo describe(GdkMonitor* monitor) {
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry{}, area{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &area);
    // GDK may know no model, and a std::string must not be built from null, so the name is then
    // left empty.
    const char* model = gdk_monitor_get_model(monitor);
    return MonitorInfo{
        .name = model ? std::optional<std::string>(model) : std::nullopt,
        .rect = {geometry.x * scale, geometry.y * scale, geometry.width * scale, geometry.height * scale},
        .workArea = {area.x * scale, area.y * scale, area.width * scale, area.height * scale},
        .scale = static_cast<double>(scale),
    };
}

}  // namespace

// Works for a window that has no GdkWindow yet as well: the position is then (0, 0), the outer
// rectangle equals the inner one, and the flags read from `state` are all false.
std::optional<WindowState> GtkPlatform::windowState(std::string_view label) const {
    const ShellWindow* shellWindow = find(label);
    if (!shellWindow) return std::nullopt;
    GtkWindow* window = shellWindow->window();
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(window, &width, &height);
    // Starts as the client size, so that the outer size is still meaningful when there is no
    // GdkWindow to ask for the frame.
    GdkRectangle frame{0, 0, width, height};
    GdkWindowState state{};
    if (gdkWindow) {
        gdk_window_get_origin(gdkWindow, &x, &y);
        gdk_window_get_frame_extents(gdkWindow, &frame);
        state = gdk_window_get_state(gdkWindow);
    }
    // Whether the window can be maximized or minimized is taken from its definition, not from GTK,
    // so these two do not follow later changes made on the GtkWindow alone.
    const WindowDefinition& d = shellWindow->definition();
    return WindowState{
        .title = gtk_window_get_title(window) ? gtk_window_get_title(window) : "",
        .inner = {x * scale, y * scale, width * scale, height * scale},
        .outer = {frame.x * scale, frame.y * scale, frame.width * scale, frame.height * scale},
        .scale = static_cast<double>(scale),
        .fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0,
        .minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0,
        .maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0,
        .focused = gtk_window_is_active(window) != FALSE,
        .decorated = gtk_window_get_decorated(window) != FALSE,
        .resizable = gtk_window_get_resizable(window) != FALSE,
        .maximizable = d.maximizable,
        .minimizable = d.minimizable,
        .closable = gtk_window_get_deletable(window) != FALSE,
        .visible = gtk_widget_get_visible(GTK_WIDGET(window)) != FALSE,
        .enabled = gtk_widget_get_sensitive(GTK_WIDGET(window)) != FALSE,
        .alwaysOnTop = (state & GDK_WINDOW_STATE_ABOVE) != 0,
        .theme = theme_.effective(),
    };
}

// Gives none for an unknown label and also for a window not yet realized, since only a GdkWindow
// can be placed on a monitor.
std::optional<MonitorInfo> GtkPlatform::currentMonitor(std::string_view windowLabel) const {
    const ShellWindow* window = find(windowLabel);
    GdkWindow* gdkWindow = window ? gtk_widget_get_window(GTK_WIDGET(window->window())) : nullptr;
    if (!gdkWindow) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_display_get_default(), gdkWindow);
    return monitor ? std::optional(describe(monitor)) : std::nullopt;
}

std::optional<MonitorInfo> GtkPlatform::primaryMonitor() const {
    // The monitor that holds the screen's origin, as when windows are centred.
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(gdk_display_get_default(), 0, 0);
    return monitor ? std::optional(describe(monitor)) : std::nullopt;
}

// Compares in the scaled units that `describe` produces, so the point must be in device pixels
// too. Where monitors overlap, the first in GDK's order wins.
std::optional<MonitorInfo> GtkPlatform::monitorFromPoint(double x, double y) const {
    GdkDisplay* display = gdk_display_get_default();
    for (MonitorInfo& info : monitors()) {
        const PhysicalRect& r = info.rect;
        // The right and bottom edges are exclusive, so that neighbours do not both claim a point:
        // with one monitor at x 0, 1920 wide, and the next at 1920, x = 1919.5 is on the first and
        // x = 1920 on the second.
        if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) return info;
    }
    (void)display;
    return std::nullopt;
}

std::vector<MonitorInfo> GtkPlatform::monitors() const {
    std::vector<MonitorInfo> list;
    GdkDisplay* display = gdk_display_get_default();
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
        list.push_back(describe(gdk_display_get_monitor(display, i)));
    return list;
}

// None when the display has no default seat or the seat has no pointer.
std::optional<std::pair<double, double>> GtkPlatform::cursorPosition() const {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::nullopt;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return std::pair<double, double>(x, y);
}

// True means that the window was found and the change requested. The window manager carries it out
// later, so the state read straight afterwards may still be the old one.
bool GtkPlatform::toggleMaximize(std::string_view windowLabel) {
    const ShellWindow* window = find(windowLabel);
    if (!window) return false;
    if (gtk_window_is_maximized(window->window())) gtk_window_unmaximize(window->window());
    else gtk_window_maximize(window->window());
    return true;
}

// False when the window is unknown, has no web view, or its settings do not enable developer
// extras; nothing is opened then.
bool GtkPlatform::toggleDevtools(std::string_view webviewLabel) {
    const ShellWindow* window = find(webviewLabel);
    if (!window || !window->webView()) return false;
    WebKitSettings* settings = webkit_web_view_get_settings(window->webView());
    if (!webkit_settings_get_enable_developer_extras(settings)) return false;
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(window->webView());
    // The inspector has a web view of its own only while it is open, which makes this the test for
    // closing or showing it.
    if (webkit_web_inspector_get_web_view(inspector)) webkit_web_inspector_close(inspector);
    else webkit_web_inspector_show(inspector);
    return true;
}

namespace {

// The script's value is not used, but the call still has to be finished: that hands over the value
// and the error, and both are released here.
void onScriptEvaluated(GObject* view, GAsyncResult* result, gpointer) {
    GError* raw = nullptr;
    const auto value =
        GObjectPtr<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw));
    GErrorPtr error(raw);  // a page without the listener, or gone: nothing to do
    // Has to follow the finish call above, because receiving the first result is what makes the
    // engine install its fault handler. It runs after a failed evaluation too.
    guardedCallback([] { keepStackOverflowReport(); });
}

}  // namespace

void GtkPlatform::evaluateScript(std::string_view webviewLabel, const std::string& script) {
    const ShellWindow* window = find(webviewLabel);
    if (!window || !window->webView()) return;
    // The JavaScript engine starts in this process when the first result comes back, and puts its
    // own fault handler in place then.
    webkit_web_view_evaluate_javascript(window->webView(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, cancellable_.get(), onScriptEvaluated, nullptr);
}

// Names are matched exactly, in lower case and in the singular: "download" is found, "Downloads"
// is not. An unknown name and a folder the desktop has not configured both give none.
std::optional<std::filesystem::path> GtkPlatform::userFolder(std::string_view name) const {
    const struct {
        std::string_view name;
        GUserDirectory directory;
    } special[] = {{"desktop", G_USER_DIRECTORY_DESKTOP},     {"document", G_USER_DIRECTORY_DOCUMENTS},
                   {"download", G_USER_DIRECTORY_DOWNLOAD},   {"music", G_USER_DIRECTORY_MUSIC},
                   {"picture", G_USER_DIRECTORY_PICTURES},    {"public", G_USER_DIRECTORY_PUBLIC_SHARE},
                   {"template", G_USER_DIRECTORY_TEMPLATES},  {"video", G_USER_DIRECTORY_VIDEOS}};
    if (name == "home") return std::filesystem::path(g_get_home_dir());
    if (name == "temp") return std::filesystem::path(g_get_tmp_dir());
    for (const auto& entry : special) {
        if (entry.name != name) continue;
        const char* path = g_get_user_special_dir(entry.directory);
        if (!path) return std::nullopt;
        return std::filesystem::path(path);
    }
    return std::nullopt;
}

namespace {

std::expected<std::string, std::string> fileUri(const std::filesystem::path& path) {
    GError* raw = nullptr;
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
    GErrorPtr error(raw);
    if (!uri) return std::unexpected(messageOf(error, "the path cannot be written as an address"));
    return std::string(uri.get());
}

// One hand-over to the desktop's default handler; owned by the GIO callback in flight.
struct OpenRequest {
    Platform::OpenDone done;
};

void onLaunched(GObject*, GAsyncResult* result, gpointer data) {
    // Ownership is taken back before anything can return, so the request is freed on the cancelled
    // path as well, where `done` is destroyed without being called.
    std::unique_ptr<OpenRequest> request(static_cast<OpenRequest*>(data));
    GError* raw = nullptr;
    const bool launched = g_app_info_launch_default_for_uri_finish(result, &raw);
    GErrorPtr error(raw);
    if (cancelled(error)) return;  // the platform is gone, and what waited for it
    guardedCallback([&] {
        if (launched) request->done({});
        else request->done(std::unexpected(messageOf(error, "no application can open this address")));
    });
}

}  // namespace

// The theme is held by reference and read at each `windowState`, so it must outlive the platform.
GtkPlatform::GtkPlatform(const std::vector<std::unique_ptr<ShellWindow>>& windows, const DesktopTheme& theme)
    : WindowListPlatform(windows), theme_(theme), cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {}

// Only signals the cancellation; the callbacks may run after this object is gone. They must
// therefore use nothing but their request and the error, never the platform.
GtkPlatform::~GtkPlatform() { g_cancellable_cancel(cancellable_.get()); }

// Asynchronous: finding the handler may activate it over the session bus, which can take as long
// as that program takes to start.
void GtkPlatform::openWithDefaultHandlerAsync(std::string_view target, OpenDone done) {
    std::string uri(target);
    // A path is opened as the file address it names; an address is passed on unchanged.
    if (!target.empty() && target.front() == '/') {
        // A failure here calls `done` before this function returns, while the other results arrive
        // later from the main loop. A caller must be ready for both.
        auto converted = fileUri(std::filesystem::path(uri));
        if (!converted) {
            done(std::unexpected(converted.error()));
            return;
        }
        uri = *converted;
    }
    auto launch = GObjectPtr<GdkAppLaunchContext>::adopt(gdk_display_get_app_launch_context(gdk_display_get_default()));
    withoutOwnEngineSwitch(G_APP_LAUNCH_CONTEXT(launch.get()));
    g_app_info_launch_default_for_uri_async(uri.c_str(), G_APP_LAUNCH_CONTEXT(launch.get()), cancellable_.get(),
                                            onLaunched, std::make_unique<OpenRequest>(std::move(done)).release());
}

namespace {

// One request to the file manager, from the bus look-up to its reply. Owned by the GIO callback
// in flight; `done` runs exactly once, unless the platform goes first.
struct RevealRequest {
    GVariantPtr uris;
    GCancellable* cancellable = nullptr;  // the platform's, which outlives every call it starts
    Platform::RevealDone done;
};

void onShowItemsReplied(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
    GError* raw = nullptr;
    // Only the arrival of a reply counts; its content is not read. An error sent by the file
    // manager and a timeout both leave `reply` null.
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw));
    GErrorPtr error(raw);
    if (cancelled(error)) return;
    guardedCallback([&] {
        if (!reply) request->done(std::unexpected("no file manager answered: " + messageOf(error, "unknown error")));
        else request->done({});
    });
}

void onSessionBus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
    GError* raw = nullptr;
    auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, &raw));
    GErrorPtr error(raw);
    if (cancelled(error)) return;
    guardedCallback([&] {
        if (!bus) {
            request->done(std::unexpected("no file manager can be reached: " + messageOf(error, "no session bus")));
            return;
        }
        // "@as" takes a ready-made array and "s" a string, here empty. As the array is not
        // floating, the new tuple adds a reference and the request keeps its own to release.
        GVariant* parameters = g_variant_new("(@ass)", request->uris.get(), "");  // takes a reference of its own
        // Copied out first because C++ does not fix the order in which arguments are evaluated:
        // `request.release()` below could run before a `request->cancellable` in the same call and
        // leave a null pointer to read through.
        GCancellable* cancellable = request->cancellable;
        // From here the request belongs to `onShowItemsReplied`. The call gives up after 10000
        // milliseconds, which reaches that callback as an error.
        g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                               "org.freedesktop.FileManager1", "ShowItems", parameters, nullptr,
                               G_DBUS_CALL_FLAGS_NONE, 10000, cancellable, onShowItemsReplied, request.release());
    });
}

}  // namespace

// Both the bus look-up and the call run asynchronously: a file manager that is slow to start (or
// never answers) must not stop the windows and the bridge.
void GtkPlatform::revealItemsInFolderAsync(const std::filesystem::path& folder,
                                           std::span<const std::filesystem::path> items, RevealDone done) {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    // With no items the folder itself is the one thing shown; otherwise `folder` is not used and
    // the items' own paths decide.
    for (const auto& item : items.empty() ? std::span<const std::filesystem::path>(&folder, 1) : items) {
        auto uri = fileUri(item);
        if (!uri) {
            // One path that cannot be converted fails the whole request. The builder already holds
            // the earlier addresses and has to be cleared to free them; `done` then runs before
            // this function returns.
            g_variant_builder_clear(&uris);
            done(std::unexpected(uri.error()));
            return;
        }
        g_variant_builder_add(&uris, "s", uri->c_str());
    }
    auto request = std::make_unique<RevealRequest>();
    // The builder returns a floating variant. Sinking it makes the reference ours, as GVariantPtr
    // requires.
    request->uris = GVariantPtr(g_variant_ref_sink(g_variant_builder_end(&uris)));
    request->cancellable = cancellable_.get();
    request->done = std::move(done);
    g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), onSessionBus, request.release());
}

// Returns tightly packed RGBA, four bytes a pixel, top row first, whatever row padding or channel
// count the decoded image has.
std::expected<DecodedImage, std::string> GtkPlatform::decodeImage(std::span<const std::uint8_t> bytes) const {
    auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
    GError* raw = nullptr;
    // Closing tells the loader that no more data follows, so an image that is cut short can still
    // fail at this step.
    const bool decoded = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &raw) &&
                         gdk_pixbuf_loader_close(loader.get(), &raw);
    GErrorPtr error(raw);
    if (!decoded) return std::unexpected(messageOf(error, "the image cannot be decoded"));
    // The pixbuf belongs to the loader, so it is not released here and its pixels are copied out
    // while the loader lives.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!pixbuf) return std::unexpected("the image cannot be decoded");
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    DecodedImage image{{}, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    // Widened before multiplying, so that a large image does not overflow int.
    image.rgba.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int row = 0; row < height; ++row) {
        // Rows are found by the stride, as they may be padded: three RGB pixels take 9 bytes, but
        // with a stride of 12 the row at index 2 starts at byte 24, not 18.
        const guchar* p = pixels + static_cast<std::ptrdiff_t>(row) * stride;
        for (int col = 0; col < width; ++col, p += channels) {
            // An image without an alpha channel is given full opacity, and p[3], which would
            // belong to the next pixel, is not read.
            image.rgba.insert(image.rgba.end(), {p[0], p[1], p[2], channels == 4 ? p[3] : guchar{255}});
        }
    }
    return image;
}

}  // namespace wvs::gtk
