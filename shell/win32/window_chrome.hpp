#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "webview_shell/origin_bar.hpp"
#include "webview_shell/theme.hpp"
#include "win32.hpp"

namespace wvs::win32 {

// What a window (the main one or a popup) shows around its page, so that the user always knows
// where it is (webview_shell/origin_bar.hpp, page_dialogs.hpp):
// - the origin bar, a thin child window along the top of the client area, the page below it: a
//   lock for a private connection or an open one and "Not secure", the host with its registrable
//   part in bold, and "Open in Browser". Its controls are plain ones that screen readers read; its
//   button takes no keyboard focus from the page.
// - full screen for the page: the window takes its monitor (its style and placement kept and put
//   back exactly), the bar goes out of the way, and a notice says whose page it is and how to
//   leave for a few seconds, in a child window above the engine's own (which cover the client area
//   and would hide anything below them).
class WindowChrome {
public:
    using OpenInBrowser = std::function<void(const std::string& address)>;

    WindowChrome(HWND window, bool popup, std::optional<std::string> hostedOrigin, OpenInBrowser openInBrowser, Theme theme);
    ~WindowChrome();
    WindowChrome(const WindowChrome&) = delete;
    WindowChrome& operator=(const WindowChrome&) = delete;

    // Puts the bar and the notice in the client area; answers the page's part of it.
    RECT layOut(const RECT& client);
    // Runs when the page's part of the client area changed (the bar came or went).
    std::function<void()> pageAreaChanged;

    // A document committed in the window's main frame. `trusted`: it came over https with a
    // certificate the engine accepted (the engine commits no document whose certificate it
    // refused, so this is https without an error page).
    void documentCommitted(const std::string& address, bool trusted);
    // The page's element entered or left full screen; `address`: the page's.
    void setFullscreen(bool fullscreen, const std::string& address);
    bool fullscreen() const { return saved_.has_value(); }
    void setTheme(Theme theme);
    // The window moved to a monitor of this DPI: the bar and the notice take its scale.
    void setDpi(UINT dpi);
    // The bar's height at a scale, physical pixels (a popup always shows it).
    static int barHeightAt(double scale);

private:
    struct Saved {
        LONG_PTR style = 0;
        LONG_PTR exStyle = 0;
        WINDOWPLACEMENT placement{};
    };
    static LRESULT CALLBACK barProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK noticeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK buttonProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR self);
    void makeFonts(double scale);
    void showBar(const OriginBar& bar);
    void layOutBar();
    void layOutNotice(const RECT& client);
    void showNotice(const std::string& address);
    void relayOut();
    LRESULT colors(HDC dc, HWND control);
    void drawLock(const DRAWITEMSTRUCT& item);

    HWND window_;
    bool popup_;
    std::optional<std::string> hostedOrigin_;
    OpenInBrowser openInBrowser_;
    Theme theme_;
    double scale_ = 0;
    HFONT font_ = nullptr, boldFont_ = nullptr, headlineFont_ = nullptr;
    HBRUSH fill_ = nullptr, noticeFill_ = nullptr;

    HWND bar_ = nullptr, lock_ = nullptr, security_ = nullptr, lead_ = nullptr, registrable_ = nullptr, open_ = nullptr;
    std::optional<OriginBar> shown_;
    HWND notice_ = nullptr, headline_ = nullptr, hint_ = nullptr;
    std::optional<Saved> saved_;
    RECT client_{};
};

}  // namespace wvs::win32
