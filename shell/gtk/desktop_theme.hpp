#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "settings_portal.hpp"
#include "webview_shell/theme.hpp"

namespace wvs::gtk {

// The process's light or dark theme on GTK, decided in the core from the desktop's preference (the
// settings portal) and the window definition's explicit theme, and applied where GTK and the engine
// take it: GTK's gtk-application-prefer-dark-theme setting, which the chrome (find bar, dialogs,
// prompts) and the engine's colour scheme for pages follow, and the web views' background. What
// else makes the engine dark (a theme named "...-dark", GTK_THEME=...:dark) is read back, so that the
// effective theme is what the user sees. Made once GTK is initialised.
class DesktopTheme {
public:
    // `changed` runs with the new effective theme each time it changes.
    DesktopTheme(std::unique_ptr<SettingsPortal> portal, std::optional<Theme> requested,
                 std::function<void(Theme)> changed);
    ~DesktopTheme();
    DesktopTheme(const DesktopTheme&) = delete;
    DesktopTheme& operator=(const DesktopTheme&) = delete;

    Theme effective() const { return theme_.effective(); }
    // The web view's background follows the theme from now on: the definition's colour, if it
    // sets one, else the theme's. Set before the view's first page, so that it never shows white
    // on a dark desktop.
    void follow(WebKitWebView* view, std::optional<Rgba8> defined);
    // A popup shows what its opener's window shows (its window is transient for that window).
    void followPopup(WebKitWebView* popup);

private:
    struct Followed {
        WebKitWebView* view;
        std::optional<Rgba8> defined;
    };

    static void onToolkitChanged(GtkSettings*, GParamSpec*, gpointer self);
    static void onViewDestroyed(GtkWidget* view, gpointer self);
    static gboolean onFirstView(gpointer self);
    void desktopSaid(ColorSchemePreference preference);
    // From the first web view on: GTK's settings read, followed, and told the preference.
    void attach();
    void applyPreference();
    bool prefersDark() const;
    // Reads back what GTK and the engine show; true when the effective theme changed.
    bool readToolkit();
    void paint(const Followed& followed) const;
    void announce();

    std::unique_ptr<SettingsPortal> portal_;
    ProcessTheme theme_;
    std::function<void(Theme)> changed_;
    GtkSettings* settings_ = nullptr;  // the default screen's (GTK's for the process), once attached
    bool overridden_ = false;          // the program wrote GTK's prefer-dark setting
    bool told_ = false;                // GTK has the preference (from the first web view on)
    guint firstApply_ = 0;             // the idle that first tells it
    std::vector<Followed> views_;
};

}  // namespace wvs::gtk
