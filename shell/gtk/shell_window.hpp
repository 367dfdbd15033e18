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
#include "permission_memory.hpp"
#include "webview_shell/app_definition.hpp"
#include "webview_shell/centering.hpp"
#include "webview_shell/compositing.hpp"

namespace wvs::gtk {

// The engine state that every window of one application shares: one profile, one network session.
class WebContext {
public:
    // `profile`: the window's profile folder, prepared before (none: a private window's ephemeral
    // state, or the engine's own default profile).
    static std::unique_ptr<WebContext> create(const AppDefinition& app, const WindowDefinition& window,
                                              const std::optional<std::filesystem::path>& profile);
    WebKitWebContext* get() const { return context_.get(); }
    PermissionMemory& permissions() const { return *permissions_; }
    // How its web views composite, chosen for the machine once, when the context is made.
    Compositing compositing() const { return compositing_; }

private:
    Compositing compositing_ = Compositing::EngineDefault;
    GObjectPtr<WebKitWebContext> context_;
    std::unique_ptr<PermissionMemory> permissions_;  // declared last: released before the context
};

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
    void recentre(GtkWidget* widget);
    void centre(FrameExtents frame);

    std::string label_;
    const WindowDefinition* definition_ = nullptr;
    GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
    WebKitWebView* webView_ = nullptr;
    std::function<void()> onClosed_;
    bool recentred_ = false;
    // The definition's icon, shown at once; the icon theme's larger ones follow the first frame.
    GObjectPtr<GdkPixbuf> ownIcon_;
    std::string iconName_;
    guint iconsLater_ = 0;
};

}  // namespace wvs::gtk
