/*
 * Settles whether the process looks dark or light from the app's own request, the desktop's
 * setting and the toolkit's flags. ProcessTheme keeps the latest facts; each report overwrites its
 * part of them and runs the same decision again. The returned bool tells the caller whether the
 * outcome changed, so a repeated report gives false.
 */
#include "webview_shell/theme.hpp"

#include "webview_shell/app_definition.hpp"

namespace wvs {

std::optional<Theme> preferredTheme(const ThemeFacts& facts) {
    if (facts.requested) return facts.requested;
    switch (facts.desktop) {
        case ColorSchemePreference::Dark: return Theme::Dark;
        case ColorSchemePreference::Light: return Theme::Light;
        case ColorSchemePreference::NoPreference: break;
    }
    return std::nullopt;
}

Theme effectiveTheme(const ThemeFacts& facts) {
    // A forced dark toolkit wins even over an app that asked for Light.
    if (facts.toolkitForcedDark) return Theme::Dark;
    if (auto preferred = preferredTheme(facts)) return *preferred;
    return facts.toolkitPrefersDark ? Theme::Dark : Theme::Light;
}

// effective_ is computed from facts_, so facts_ must stay declared before it in the class.
ProcessTheme::ProcessTheme(std::optional<Theme> requested) : facts_{.requested = requested}, effective_(effectiveTheme(facts_)) {}

bool ProcessTheme::desktopSaid(ColorSchemePreference preference) {
    facts_.desktop = preference;
    return settle();
}

bool ProcessTheme::toolkitSaid(bool prefersDark, bool forcedDark) {
    facts_.toolkitPrefersDark = prefersDark;
    facts_.toolkitForcedDark = forcedDark;
    return settle();
}

bool ProcessTheme::settle() {
    const Theme now = effectiveTheme(facts_);
    if (now == effective_) return false;
    effective_ = now;
    return true;
}

std::optional<Theme> requestedTheme(const AppDefinition& app) {
    // The first window created at start decides alone; later ones are not consulted.
    for (const WindowDefinition& window : app.config.app.windows)
        if (window.createAtStart) return window.theme;
    return std::nullopt;
}

std::string_view themeName(Theme theme) { return theme == Theme::Dark ? "dark" : "light"; }

Rgba8 viewBackground(std::optional<Rgba8> defined, Theme theme) {
    if (!defined) return theme == Theme::Dark ? kDarkBackground : kLightBackground;
    Rgba8 color = *defined;
    // Alpha is all or nothing: 0 stays fully transparent, while 0x80 becomes 0xFF.
    if (color.a != 0) color.a = 0xFF;
    return color;
}

}  // namespace wvs
