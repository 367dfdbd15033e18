/*
 * Reads the user's light or dark preference, recognises the message that announces a change to it,
 * and applies a theme to a window's title bar and background. For the title bar, the running build
 * selects a DWM attribute number; without that number or the DWM function, the frame stays as it
 * is. The build number and the function pointer are looked up on first use and kept for the life
 * of the process.
 */
#include "window_theme.hpp"

#include "win32_util.hpp"

namespace wvs::win32 {
namespace {

// The build number of the running system: RtlGetVersion tells the truth, where GetVersionEx answers
// what the program's manifest declares.
DWORD systemBuild() {
    using GetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    static const DWORD build = [] {
        auto getVersion = lookUp<GetVersionFunction>(L"ntdll.dll", "RtlGetVersion");
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;
        // 0 stands for an unknown build or a system before Windows 10; it lies below both
        // thresholds in darkTitleBarAttribute, so it selects no attribute.
        if (!getVersion || getVersion(&info) != 0 || info.dwMajorVersion < 10) return DWORD{0};
        return info.dwBuildNumber;
    }();
    return build;
}

}  // namespace

ColorSchemePreference systemColorScheme() {
    DWORD light = 0, bytes = sizeof light;
    // A missing value or one that is not a DWORD fails here, so the initial 0 is never taken for
    // dark.
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &bytes) != ERROR_SUCCESS)
        return ColorSchemePreference::NoPreference;
    return light == 0 ? ColorSchemePreference::Dark : ColorSchemePreference::Light;
}

bool isColorSetChange(LPARAM lParam) {
    const auto* setting = reinterpret_cast<const wchar_t*>(lParam);
    return setting && CompareStringOrdinal(setting, -1, L"ImmersiveColorSet", -1, TRUE) == CSTR_EQUAL;
}

std::optional<DWORD> darkTitleBarAttribute(DWORD build) {
    // Highest threshold first: 19045 gives 20, 18363 gives 19, 17134 gives none.
    if (build >= 19041) return 20;
    if (build >= 17763) return 19;
    return std::nullopt;
}

void setTitleBarTheme(HWND window, Theme theme) {
    using SetAttributeFunction = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    static const auto setAttribute = lookUp<SetAttributeFunction>(L"dwmapi.dll", "DwmSetWindowAttribute", true);
    const auto attribute = darkTitleBarAttribute(systemBuild());
    if (!setAttribute || !attribute) return;
    // DWM expects a four-byte BOOL here, not a one-byte C++ bool.
    const BOOL dark = theme == Theme::Dark ? TRUE : FALSE;
    setAttribute(window, *attribute, &dark, sizeof dark);
    // The frame keeps its old colours until it is drawn again.
    if (IsWindowVisible(window))
        SetWindowPos(window, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void paintBackground(HWND window, HDC dc, Rgba8 color) {
    RECT client{};
    GetClientRect(window, &client);
    HBRUSH brush = CreateSolidBrush(RGB(color.r, color.g, color.b));
    if (!brush) return;
    FillRect(dc, &client, brush);
    // The brush belongs to this call; kept, it would leak a GDI object at every paint.
    DeleteObject(brush);
}

}  // namespace wvs::win32
