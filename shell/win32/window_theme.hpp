#pragma once

#include <optional>

#include "webview_shell/theme.hpp"
#include "win32.hpp"

namespace wvs::win32 {

// The system's light or dark setting for applications (AppsUseLightTheme: 0 dark, 1 light); absent,
// as on systems before it and under Wine, it says nothing.
ColorSchemePreference systemColorScheme();

// Whether a WM_SETTINGCHANGE says the colour settings changed: its lParam names "ImmersiveColorSet".
// It may be null, or name any other setting.
bool isColorSetChange(LPARAM lParam);

// The DWM attribute that gives a window a dark title bar on this build of Windows: 20
// (DWMWA_USE_IMMERSIVE_DARK_MODE) from Windows 10 build 19041, 19 on builds 17763 to 19040, none
// before.
std::optional<DWORD> darkTitleBarAttribute(DWORD build);

// Sets the title bar light or dark, through DwmSetWindowAttribute looked up at run time (nothing on
// systems without it). A window that is shown has its frame drawn again at once.
void setTitleBarTheme(HWND window, Theme theme);

// Fills the client area with the colour: what a window shows until its web view covers it, in
// place of a class brush that would flash white on a dark desktop.
void paintBackground(HWND window, HDC dc, Rgba8 color);

}  // namespace wvs::win32
