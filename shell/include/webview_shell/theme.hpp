#pragma once

#include <optional>
#include <string_view>

#include "webview_shell/window_definition.hpp"

namespace wvs {

struct AppDefinition;

// What the desktop says of light and dark: on Linux the settings portal's colour scheme (1 prefers
// dark, 2 prefers light; 0, no portal or no answer: none), on Windows the apps' light-theme setting.
enum class ColorSchemePreference { NoPreference, Dark, Light };

// What one process's theme is decided from. Its windows show one theme: the toolkit's look and the
// engine's colour scheme are the process's, not a window's.
struct ThemeFacts {
    // An explicit theme in the window definition: it wins over the desktop.
    std::optional<Theme> requested;
    ColorSchemePreference desktop = ColorSchemePreference::NoPreference;
    // The toolkit's own preference, which stands when neither of the above states one.
    bool toolkitPrefersDark = false;
    // A dark look chosen outside the program (a theme named "...-dark", GTK_THEME=...:dark): the
    // toolkit and the engine show it whatever the program prefers.
    bool toolkitForcedDark = false;
    friend bool operator==(const ThemeFacts&, const ThemeFacts&) = default;
};

// What a backend asks of its toolkit and engine; none leaves the toolkit's own preference.
std::optional<Theme> preferredTheme(const ThemeFacts& facts);
// What the user sees: what the backend asked for, unless a dark look is forced from outside. The
// window's `theme` query answers this.
Theme effectiveTheme(const ThemeFacts& facts);

// The process's theme as its facts come in. Each report says whether what the user sees changed, so
// that a report repeated (a broadcast sent twice, a setting written again) changes nothing.
class ProcessTheme {
public:
    explicit ProcessTheme(std::optional<Theme> requested);

    const ThemeFacts& facts() const { return facts_; }
    std::optional<Theme> preferred() const { return preferredTheme(facts_); }
    Theme effective() const { return effective_; }

    // True when the effective theme changed.
    bool desktopSaid(ColorSchemePreference preference);
    bool toolkitSaid(bool prefersDark, bool forcedDark);

private:
    bool settle();

    ThemeFacts facts_;
    Theme effective_;
};

// The explicit theme of the process: the one of the first window created at start, if it sets one.
std::optional<Theme> requestedTheme(const AppDefinition& app);

// "dark" or "light", as the theme query answers and the theme-changed event says.
std::string_view themeName(Theme theme);

// Raised for the pages of every window when the effective theme changes; its payload is the new
// theme's name. Like every event, only pages allowed to listen (the program's own) get it.
inline constexpr std::string_view kThemeChangedEvent = "theme-changed";

inline constexpr Rgba8 kLightBackground{0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr Rgba8 kDarkBackground{0x20, 0x20, 0x20, 0xFF};

// What the web view shows before a page paints and under a page without a background of its own,
// and what its window paints until the web view covers it: the definition's colour, else the
// theme's. Engines take opaque or fully transparent colours only, so any other alpha is opaque.
Rgba8 viewBackground(std::optional<Rgba8> defined, Theme theme);

}  // namespace wvs
