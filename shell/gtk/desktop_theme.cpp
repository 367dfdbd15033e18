#include "desktop_theme.hpp"

#include <algorithm>

#include "webview_shell/guard.hpp"

namespace wvs::gtk {
namespace {

constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

// What makes the engine's appearance dark besides the preference, as it reads GTK 3's settings: a
// theme whose name ends in "-dark", or GTK_THEME naming a theme's dark variant.
bool forcedDark(GtkSettings* settings) {
    char* name = nullptr;
    g_object_get(settings, "gtk-theme-name", &name, nullptr);
    const bool darkName = name && g_str_has_suffix(name, "-dark");
    g_free(name);
    const char* environment = g_getenv("GTK_THEME");
    return darkName || (environment && g_str_has_suffix(environment, ":dark"));
}

}  // namespace

DesktopTheme::DesktopTheme(std::unique_ptr<SettingsPortal> portal, std::optional<Theme> requested,
                           std::function<void(Theme)> changed)
    : portal_(std::move(portal)), theme_(requested), changed_(std::move(changed)), settings_(gtk_settings_get_default()) {
    // What the portal said before GTK was up counts from the start: no window shows anything yet.
    theme_.desktopSaid(portal_ ? portal_->preference() : ColorSchemePreference::NoPreference);
    applyPreference();
    readToolkit();
    if (settings_) {
        g_signal_connect(settings_, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(onToolkitChanged), this);
        g_signal_connect(settings_, "notify::gtk-theme-name", G_CALLBACK(onToolkitChanged), this);
    }
    if (portal_) portal_->onChanged([this](ColorSchemePreference preference) { desktopSaid(preference); });
}

DesktopTheme::~DesktopTheme() {
    if (portal_) portal_->onChanged(nullptr);
    if (settings_) g_signal_handlers_disconnect_by_data(settings_, this);
    for (const Followed& followed : views_) g_signal_handlers_disconnect_by_data(followed.view, this);
}

void DesktopTheme::desktopSaid(ColorSchemePreference preference) {
    bool changed = theme_.desktopSaid(preference);
    applyPreference();
    changed = readToolkit() || changed;
    if (changed) announce();
}

void DesktopTheme::applyPreference() {
    if (!settings_) return;
    // GTK's chrome and the engine's colour scheme follow this one setting; without a preference,
    // GTK's own value (its settings file, the session's XSettings) stands again.
    if (auto preferred = theme_.preferred())
        g_object_set(settings_, kPreferDark, *preferred == Theme::Dark ? TRUE : FALSE, nullptr);
    else
        gtk_settings_reset_property(settings_, kPreferDark);
}

bool DesktopTheme::readToolkit() {
    if (!settings_) return false;
    gboolean prefersDark = FALSE;
    g_object_get(settings_, kPreferDark, &prefersDark, nullptr);
    return theme_.toolkitSaid(prefersDark != FALSE, forcedDark(settings_));
}

void DesktopTheme::onToolkitChanged(GtkSettings*, GParamSpec*, gpointer data) {
    guardedCallback([&] {
        auto* self = static_cast<DesktopTheme*>(data);
        if (self->readToolkit()) self->announce();
    });
}

void DesktopTheme::announce() {
    for (const Followed& followed : views_) paint(followed);
    if (changed_) changed_(theme_.effective());
}

void DesktopTheme::follow(WebKitWebView* view, std::optional<Rgba8> defined) {
    const Followed& followed = views_.emplace_back(Followed{view, defined});
    g_signal_connect(view, "destroy", G_CALLBACK(onViewDestroyed), this);
    paint(followed);
}

void DesktopTheme::followPopup(WebKitWebView* popup) {
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(popup));
    GtkWindow* opener = GTK_IS_WINDOW(window) ? gtk_window_get_transient_for(GTK_WINDOW(window)) : nullptr;
    const auto found = std::find_if(views_.begin(), views_.end(), [&](const Followed& followed) {
        return opener && gtk_widget_get_toplevel(GTK_WIDGET(followed.view)) == GTK_WIDGET(opener);
    });
    follow(popup, found != views_.end() ? found->defined : std::nullopt);
}

void DesktopTheme::onViewDestroyed(GtkWidget* view, gpointer data) {
    guardedCallback([&] {
        auto* self = static_cast<DesktopTheme*>(data);
        std::erase_if(self->views_, [&](const Followed& followed) { return GTK_WIDGET(followed.view) == view; });
    });
}

void DesktopTheme::paint(const Followed& followed) const {
    const Rgba8 c = viewBackground(followed.defined, theme_.effective());
    const GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(followed.view, &rgba);
}

}  // namespace wvs::gtk
