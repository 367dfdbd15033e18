#include "desktop_theme.hpp"

#include <algorithm>

#include "webview_shell/guard.hpp"

namespace wvs::gtk {
namespace {

constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

// What makes the engine's appearance dark besides the preference, as it reads GTK 3's settings: a
// theme whose name ends in "-dark", or GTK_THEME naming a theme's dark variant.
bool forcedDark(GtkSettings* settings) {
    char* raw = nullptr;
    g_object_get(settings, "gtk-theme-name", &raw, nullptr);
    const GCharPtr name(raw);
    const bool darkName = name && g_str_has_suffix(name.get(), "-dark");
    const char* environment = g_getenv("GTK_THEME");
    return darkName || (environment && g_str_has_suffix(environment, ":dark"));
}

}  // namespace

DesktopTheme::DesktopTheme(std::unique_ptr<SettingsPortal> portal, std::optional<Theme> requested,
                           std::function<void(Theme)> changed)
    : portal_(std::move(portal)), theme_(requested), changed_(std::move(changed)) {
    // What the portal said before GTK was up counts from the start. GTK's settings are read from the
    // first web view on (follow()): made earlier, they and their theme would load before the
    // engine's processes start rather than beside them.
    theme_.desktopSaid(portal_ ? portal_->preference() : ColorSchemePreference::NoPreference);
    if (portal_) portal_->onChanged([this](ColorSchemePreference preference) { desktopSaid(preference); });
}

DesktopTheme::~DesktopTheme() {
    if (firstApply_) g_source_remove(firstApply_);
    if (portal_) portal_->onChanged(nullptr);
    if (settings_) g_signal_handlers_disconnect_by_data(settings_, this);
    for (const Followed& followed : views_) g_signal_handlers_disconnect_by_data(followed.view, this);
}

void DesktopTheme::desktopSaid(ColorSchemePreference preference) {
    bool changed = theme_.desktopSaid(preference);
    if (!settings_) return;  // no web view yet: nothing shows a theme
    if (told_) applyPreference();
    changed = readToolkit() || changed;
    if (changed) announce();
}

// GTK's chrome and the engine's colour scheme follow this one setting. Each write makes GTK load its
// theme again (15 to 25 ms here), so only a value that differs is written; without a preference,
// GTK's own value (its settings file, the session's XSettings) stands again.
void DesktopTheme::applyPreference() {
    const auto preferred = theme_.preferred();
    if (!preferred) {
        if (overridden_) gtk_settings_reset_property(settings_, kPreferDark);
        overridden_ = false;
        return;
    }
    const bool dark = *preferred == Theme::Dark;
    if (prefersDark() == dark) return;
    overridden_ = true;
    g_object_set(settings_, kPreferDark, dark ? TRUE : FALSE, nullptr);
}

bool DesktopTheme::prefersDark() const {
    gboolean dark = FALSE;
    g_object_get(settings_, kPreferDark, &dark, nullptr);
    return dark != FALSE;
}

bool DesktopTheme::readToolkit() {
    return theme_.toolkitSaid(prefersDark(), forcedDark(settings_));
}

void DesktopTheme::onToolkitChanged(GtkSettings*, GParamSpec*, gpointer data) {
    guardedCallback([&] {
        auto* self = static_cast<DesktopTheme*>(data);
        // The session may write the setting too (XSettings): the preference stays the program's.
        if (self->told_) self->applyPreference();
        if (self->readToolkit()) self->announce();
    });
}

gboolean DesktopTheme::onFirstView(gpointer data) {
    guardedCallback([&] {
        auto* self = static_cast<DesktopTheme*>(data);
        self->firstApply_ = 0;
        self->told_ = true;
        self->applyPreference();
        if (self->readToolkit()) self->announce();
    });
    return G_SOURCE_REMOVE;
}

void DesktopTheme::announce() {
    for (const Followed& followed : views_) paint(followed);
    if (changed_) changed_(theme_.effective());
}

void DesktopTheme::follow(WebKitWebView* view, std::optional<Rgba8> defined) {
    if (!settings_) attach();
    const Followed& followed = views_.emplace_back(Followed{view, defined});
    g_signal_connect(view, "destroy", G_CALLBACK(onViewDestroyed), this);
    paint(followed);
}

void DesktopTheme::attach() {
    settings_ = gtk_settings_get_default();
    readToolkit();
    g_signal_connect(settings_, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(onToolkitChanged), this);
    g_signal_connect(settings_, "notify::gtk-theme-name", G_CALLBACK(onToolkitChanged), this);
    // GTK takes the preference once the window around the first web view is built (its page asked
    // for, the engine's processes starting) and before its first frame, which is drawn at a lower
    // priority: loading the theme again then runs beside the engine's start instead of before it.
    firstApply_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE, onFirstView, this, nullptr);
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
