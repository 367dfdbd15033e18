/*
 * Feeds the system's colour scheme into the process theme, at construction and again whenever
 * settings change.
 */
#include "desktop_theme.hpp"

#include "window_theme.hpp"

namespace wvs::win32 {

DesktopTheme::DesktopTheme(std::optional<Theme> requested, std::function<void(Theme)> changed)
    : theme_(requested), changed_(std::move(changed)) {
    // The result is ignored: the first reading never calls `changed`.
    theme_.desktopSaid(systemColorScheme());
}

void DesktopTheme::settingsChanged() {
    if (theme_.desktopSaid(systemColorScheme()) && changed_) changed_(theme_.effective());
}

}  // namespace wvs::win32
