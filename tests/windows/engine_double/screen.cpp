// What the user sees of the program's windows: where each is, whether it covers its monitor, and
// what the program puts over its page (the bar naming the site, the full-screen notice).
#include "double.hpp"

namespace wv2double {
namespace {

std::wstring classOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::string titleOf(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return narrow(text);
}

Json rectJson(const RECT& r) { return Json{r.left, r.top, r.right, r.bottom}; }

// A child of the window's own class, visible or not.
HWND childOfClass(HWND window, const wchar_t* name) {
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (classOf(child) == name) return child;
    return nullptr;
}

// Whether `child` is above every window of the engine's in its parent (earlier in the z-order).
bool aboveEngine(HWND child) {
    for (HWND before = GetWindow(child, GW_HWNDPREV); before; before = GetWindow(before, GW_HWNDPREV))
        if (classOf(before) == L"WebView2DoubleHost") return false;
    return true;
}

// A child of the program's over the page: shown or not, where in the client area, what it says.
Json overPage(HWND window, const wchar_t* name) {
    HWND child = childOfClass(window, name);
    if (!child) return nullptr;
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&rect), 2);
    return Json{{"shown", IsWindowVisible(child) != FALSE}, {"rect", rectJson(rect)}, {"texts", controlTexts(child)},
                {"aboveEngine", aboveEngine(child)}};
}

// What the program's error panel looks like: the colour of its background and of its heading's,
// and the size of its heading's font (which follows the window's scale).
Json panelLook(HWND window) {
    HWND panel = childOfClass(window, L"WebViewShellErrorPanel");
    if (!panel || !IsWindowVisible(panel)) return nullptr;
    UpdateWindow(panel);
    const auto pixel = [](HWND of, int x, int y) {
        HDC dc = GetDC(of);
        const COLORREF color = GetPixel(dc, x, y);
        ReleaseDC(of, dc);
        return Json{GetRValue(color), GetGValue(color), GetBValue(color)};
    };
    Json look{{"texts", controlTexts(panel)}, {"background", pixel(panel, 2, 2)}};
    if (HWND heading = GetWindow(panel, GW_CHILD)) {
        look["headingBackground"] = pixel(heading, 1, 1);
        LOGFONTW font{};
        if (auto handle = reinterpret_cast<HFONT>(SendMessageW(heading, WM_GETFONT, 0, 0));
            handle && GetObjectW(handle, sizeof font, &font))
            look["headingFont"] = std::abs(font.lfHeight);
    }
    return look;
}

}  // namespace

std::wstring readText(const wchar_t* text) {
    // "&&" is an ampersand, "&" marks the mnemonic that follows it.
    std::wstring read;
    for (const wchar_t* c = text; *c; ++c) {
        if (*c == L'&' && c[1] == L'&') read.push_back(*++c);
        else if (*c != L'&') read.push_back(*c);
    }
    return read;
}

Json controlTexts(HWND window) {
    Json texts = Json::array();
    EnumChildWindows(
        window,
        [](HWND child, LPARAM found) {
            wchar_t text[512] = {};
            if (!IsWindowVisible(child) || GetWindowTextW(child, text, 512) <= 0) return TRUE;
            reinterpret_cast<Json*>(found)->push_back(narrow(readText(text).c_str()));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

Json windowsAsSeen() {
    std::vector<HWND> found;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) {
            // The program's own top-level windows: those of no other window, and those of another
            // that show a page (popups); a question belongs to the window it is about.
            if (IsWindowVisible(window) && !(GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) &&
                !classOf(window).starts_with(L"WebView2Double") &&
                (!GetWindow(window, GW_OWNER) || childOfClass(window, L"WebView2DoubleHost")))
                reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    Json windows = Json::array();
    for (HWND window : found) {
        RECT rect{}, client{};
        GetWindowRect(window, &rect);
        GetClientRect(window, &client);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
        const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
        Json engine = nullptr;
        if (HWND host = childOfClass(window, L"WebView2DoubleHost"); host && IsWindowVisible(host)) {
            RECT page{};
            GetWindowRect(host, &page);
            MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&page), 2);
            engine = rectJson(page);
        }
        HWND owner = GetWindow(window, GW_OWNER);
        windows.push_back(Json{{"title", titleOf(window)},
                               {"owner", owner ? Json(titleOf(owner)) : Json(nullptr)},
                               {"class", narrow(classOf(window).c_str())},
                               {"rect", rectJson(rect)},
                               {"client", {client.right, client.bottom}},
                               {"monitor", rectJson(monitor.rcMonitor)},
                               {"coversMonitor", EqualRect(&rect, &monitor.rcMonitor) != FALSE},
                               {"caption", (style & WS_CAPTION) == WS_CAPTION},
                               {"maximized", IsZoomed(window) != FALSE},
                               {"page", engine},
                               {"originBar", overPage(window, L"WebViewShellOriginBar")},
                               {"notice", overPage(window, L"WebViewShellFullscreenNotice")},
                               {"errorPanel", panelLook(window)},
                               {"texts", controlTexts(window)}});
    }
    return windows;
}

std::wstring downloadFolder() {
    std::wstring log = environmentText(L"WV2_DOUBLE_LOG");
    if (log.empty()) return L"C:\\downloads";
    return log + L".downloads";
}

}  // namespace wv2double
