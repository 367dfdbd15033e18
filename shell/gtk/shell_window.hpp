#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gobject_ptr.hpp"
#include "page_chrome.hpp"
#include "web_context.hpp"
#include "webview_shell/app_definition.hpp"
#include "webview_shell/centering.hpp"

namespace wvs::gtk {

// Whether the window system's close request for `target` is refused: a shell window whose
// definition says it is not closable (closeAllowed, webview_shell/page_closing.hpp).
bool closeRefused(GdkWindow* target);

// One top-level window with its web view, built from a WindowDefinition.
class ShellWindow {
public:
    static std::expected<std::unique_ptr<ShellWindow>, std::string> create(const WindowDefinition& definition,
                                                                         const AppDefinition& app,
                                                                         WebContext& context,
                                                                         const PageChrome& chrome,
                                                                         std::function<void(WebKitWebView*)> prepareWebView,
                                                                         std::function<void()> onClosed);
    ~ShellWindow();
    ShellWindow(const ShellWindow&) = delete;
    ShellWindow& operator=(const ShellWindow&) = delete;

    const std::string& label() const { return label_; }
    GtkWindow* window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }
    // Open while its toplevel exists.
    bool isOpen() const { return window_ != nullptr; }
    WebKitWebView* webView() const { return webView_; }
    const WindowDefinition& definition() const { return *definition_; }

private:
    ShellWindow() = default;
    static void onDestroy(GtkWidget*, gpointer self);
    static gboolean onMapped(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean onFirstDraw(GtkWidget*, cairo_t*, gpointer self);
    static gboolean onIconsLater(gpointer self);
    void recenter(GtkWidget* widget);
    void center(FrameExtents frame);

    std::string label_;
    const WindowDefinition* definition_ = nullptr;
    GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
    WebKitWebView* webView_ = nullptr;
    std::function<void()> onClosed_;
    bool recentered_ = false;
    // The definition's icon, shown at once; the icon theme's larger ones follow the first frame.
    GObjectPtr<GdkPixbuf> ownIcon_;
    std::string iconName_;
    guint iconsLater_ = 0;
};

}  // namespace wvs::gtk
