// A test dwmapi.dll that logs the window attributes the program sets, for the Windows tests under
// Wine, whose own DwmSetWindowAttribute does nothing. Installed in the Wine prefix's system folder
// for the engine double's tests only (the program loads dwmapi.dll from there and nowhere else).
#include <windows.h>

#include <nlohmann/json.hpp>

#include "log_file.hpp"

namespace {

std::string text(HWND window, bool className) {
    wchar_t buffer[256] = {};
    const int length = className ? GetClassNameW(window, buffer, 256) : GetWindowTextW(window, buffer, 256);
    const int size = WideCharToMultiByte(CP_UTF8, 0, buffer, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, buffer, length, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

// DWMWINDOWATTRIBUTE's DWMWA_USE_IMMERSIVE_DARK_MODE (20) takes a BOOL. Microsoft documents it from
// Windows 11 build 22000; Windows 10 takes it from build 19041 and, as 19, from 17763 (not
// documented): both are answered as the documented one. Other attributes are logged and refused.
extern "C" HRESULT WINAPI DwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
    nlohmann::ordered_json line{{"call", "DwmSetWindowAttribute"},
                                {"class", text(window, true)},
                                {"title", text(window, false)},
                                {"attribute", attribute},
                                {"visible", IsWindowVisible(window) != FALSE}};
    const bool darkMode = attribute == 19 || attribute == 20;
    HRESULT result = S_OK;
    if (!IsWindow(window)) result = E_HANDLE;
    else if (!darkMode || !value || size != sizeof(BOOL)) result = E_INVALIDARG;
    if (darkMode && value && size == sizeof(BOOL)) line["value"] = *static_cast<const BOOL*>(value) != FALSE;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(result));
    line["result"] = hex;
    wv2double::appendLogLine(line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    return result;
}
