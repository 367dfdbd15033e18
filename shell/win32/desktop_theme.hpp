#pragma once

#include <functional>
#include <optional>

#include "webview_shell/theme.hpp"

namespace wvs::win32 {

// The process's light or dark theme on Windows, decided in the core from the system's setting for
// applications and the window definition's explicit theme, as GTK's DesktopTheme is from the
// desktop's. The windows apply it (title bar, background, the engine's colour scheme).
class DesktopTheme {
public:
    // `changed` runs with the new effective theme each time it changes.
    DesktopTheme(std::optional<Theme> requested, std::function<void(Theme)> changed);

    Theme effective() const { return theme_.effective(); }
    // The system's colour settings changed (every window hears of it, and the system may say it
    // more than once): the setting is read again, and a change of the effective theme told once.
    void settingsChanged();

private:
    ProcessTheme theme_;
    std::function<void(Theme)> changed_;
};

}  // namespace wvs::win32
