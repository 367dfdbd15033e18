/*
 * Puts two child windows into a window, a bar that says which site is shown and a passing
 * full-screen notice, and takes the window in and out of full screen. documentCommitted stores
 * what the bar says in shown_, and setFullscreen keeps the old frame in saved_; those two decide
 * in layOut whether the bar is visible. A change to the page's area goes out through
 * pageAreaChanged, while layOut places the bar and returns the rectangle left for the page. The
 * window procedures find their WindowChrome through the window's user data, the button's through
 * its subclass data. Fonts and brushes belong to the chrome and are lent to the controls.
 */
#include "window_chrome.hpp"

#include <commctrl.h>

#include <algorithm>

#include "dpi_awareness.hpp"
#include "ui_queue.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/local_origin.hpp"
#include "webview_shell/page_dialogs.hpp"
#include "win32_util.hpp"

namespace wvs::win32 {
namespace {

constexpr const wchar_t* kBarClass = L"WebViewShellOriginBar";
constexpr const wchar_t* kNoticeClass = L"WebViewShellFullscreenNotice";
constexpr UINT_PTR kNoticeTimer = 1;
// Tells the owner-drawn lock apart in WM_DRAWITEM; the other controls are made with id 0.
constexpr int kLockId = 1;
constexpr double kBarHeight = 30;  // logical pixels
constexpr double kLockSize = 14;

// `dim` is for the part of the host before the registrable one, `line` for the one-pixel edge
// along the bar's bottom.
struct Palette {
    COLORREF fill, text, dim, line;
};

Palette palette(Theme theme) {
    // The window's own background, a shade off it so that the bar reads as the program's, not the page's.
    if (theme == Theme::Dark) return {RGB(0x2b, 0x2b, 0x2b), RGB(0xe8, 0xe8, 0xe8), RGB(0xa8, 0xa8, 0xa8), RGB(0x3c, 0x3c, 0x3c)};
    return {RGB(0xf3, 0xf3, 0xf3), RGB(0x22, 0x22, 0x22), RGB(0x6a, 0x6a, 0x6a), RGB(0xd8, 0xd8, 0xd8)};
}

// The full-screen notice is the same on either theme: light text on a dark plate, as over a video.
constexpr COLORREF kNoticeFill = RGB(0x20, 0x20, 0x20), kNoticeText = RGB(0xff, 0xff, 0xff);

// Makes a child control of zero size, hidden unless `style` holds WS_VISIBLE; the layout methods
// give it its place. The control borrows the font and does not free it, so the font must live
// until another one is set. Null when the window cannot be made.
HWND control(HWND parent, const wchar_t* className, DWORD style, int id, HFONT font) {
    HWND made = CreateWindowExW(0, className, L"", WS_CHILD | style, 0, 0, 0, 0, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (made && font) SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return made;
}

// The width a control's text takes in its font.
int textWidth(HWND control) {
    const int length = GetWindowTextLengthW(control);
    if (length == 0) return 0;
    // One more than the length, for the terminating null that GetWindowTextW writes. The length
    // asked for beforehand may be larger than the text, so the string is then cut to the count
    // really copied.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), length + 1)));
    HDC dc = GetDC(control);
    // A DC from GetDC starts with the system font, not the control's; without selecting the
    // control's own font the width would be measured in the wrong one. The old font goes back in
    // before the DC is released.
    auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    if (old) SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size.cx;
}

// The line height of the control's font, whatever its text is, so an empty label still takes up a
// full line.
int textHeight(HWND control) {
    HDC dc = GetDC(control);
    auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    if (old) SelectObject(dc, old);
    ReleaseDC(control, dc);
    return metrics.tmHeight;
}

void setText(HWND control, const std::string& text) { SetWindowTextW(control, widen(text).c_str()); }

// Null while CreateWindowExW is still running, since the constructor stores the pointer
// afterwards, and again once the destructor has cleared it. Both window procedures test for this.
WindowChrome* chromeOf(HWND window) { return reinterpret_cast<WindowChrome*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

}  // namespace

// Brushes and fonts come first, because the controls are handed their fonts as they are made.
// Either window may fail to be made; its controls are then skipped, and the methods that use bar_
// or notice_ test them. Both windows start hidden and without size, until layOut or showNotice
// places them.
WindowChrome::WindowChrome(HWND window, bool popup, std::optional<std::string> hostedOrigin, OpenInBrowser openInBrowser,
                           Theme theme)
    : window_(window), popup_(popup), hostedOrigin_(std::move(hostedOrigin)), openInBrowser_(std::move(openInBrowser)), theme_(theme) {
    fill_ = CreateSolidBrush(palette(theme_).fill);
    noticeFill_ = CreateSolidBrush(kNoticeFill);
    makeFonts(windowScale(window_));
    if (registerWindowClass(kBarClass, barProcedure)) {
        // Named for screen readers, as the region that says which site the window shows.
        bar_ = CreateWindowExW(0, kBarClass, L"Site", WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 0, 0, window_,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    if (bar_) {
        SetWindowLongPtrW(bar_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        // Owner-drawn: the bar gets WM_DRAWITEM for it and paints the padlock in drawLock.
        lock_ = control(bar_, L"STATIC", SS_OWNERDRAW, kLockId, font_);
        security_ = control(bar_, L"STATIC", SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE, 0, font_);
        lead_ = control(bar_, L"STATIC", SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE | SS_ENDELLIPSIS, 0, font_);
        registrable_ = control(bar_, L"STATIC", SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE, 0, boldFont_);
        // Not a tab stop, and clicked without taking the focus (buttonProcedure): the page keeps it.
        open_ = control(bar_, L"BUTTON", BS_PUSHBUTTON, 0, font_);
        setText(security_, std::string(kNotSecure));
        setText(open_, std::string(kOpenInBrowser));
        // The subclass carries `this` as its data, so the button reaches the chrome without user
        // data of its own.
        if (open_) SetWindowSubclass(open_, buttonProcedure, 1, reinterpret_cast<DWORD_PTR>(this));
    }
    if (registerWindowClass(kNoticeClass, noticeProcedure)) {
        // It takes no input: the page below it keeps the mouse and the keys.
        notice_ = CreateWindowExW(0, kNoticeClass, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_DISABLED, 0, 0, 0, 0, window_, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    }
    if (notice_) {
        SetWindowLongPtrW(notice_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        headline_ = control(notice_, L"STATIC", WS_VISIBLE | SS_CENTER | SS_NOPREFIX, 0, headlineFont_);
        hint_ = control(notice_, L"STATIC", WS_VISIBLE | SS_CENTER | SS_NOPREFIX, 0, font_);
        // Set once here; showNotice renews just the headline.
        setText(hint_, fullscreenNotice("").hint);
    }
}

// The user data is cleared before DestroyWindow, so the messages sent during destruction go to
// DefWindowProcW instead of a half-destroyed chrome. Windows that went earlier with their parent
// are skipped by IsWindow. Fonts and brushes are deleted last, when the windows that used them are
// gone.
WindowChrome::~WindowChrome() {
    for (HWND window : {bar_, notice_}) {
        if (!window || !IsWindow(window)) continue;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
    if (open_ && IsWindow(open_)) RemoveWindowSubclass(open_, buttonProcedure, 1);
    for (HGDIOBJ object : {static_cast<HGDIOBJ>(font_), static_cast<HGDIOBJ>(boldFont_), static_cast<HGDIOBJ>(headlineFont_),
                           static_cast<HGDIOBJ>(fill_), static_cast<HGDIOBJ>(noticeFill_)})
        if (object) DeleteObject(object);
}

// 96 DPI is scale 1, so 144 gives 1.5; a DPI of 0 is ignored and the present fonts stay. In full
// screen the bar is hidden and needs no new layout, as leaving full screen asks for one anyway.
void WindowChrome::setDpi(UINT dpi) {
    if (dpi == 0) return;
    makeFonts(dpi / 96.0);
    if (shown_ && !fullscreen()) relayOut();
}

void WindowChrome::makeFonts(double scale) {
    // The test of font_ lets the first call through even if scale_ already equals the wanted
    // scale.
    if (scale == scale_ && font_) return;
    scale_ = scale;
    HFONT font = messageFont(scale, FW_NORMAL, 13), bold = messageFont(scale, FW_BOLD, 13),
          headline = messageFont(scale, FW_SEMIBOLD, 17);
    // The controls get the new fonts before the old ones are deleted below, so that none is left
    // holding a deleted font. Controls not made yet are skipped, as on the constructor's call.
    for (HWND each : {lock_, security_, lead_, open_, hint_})
        if (each) SendMessageW(each, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (registrable_) SendMessageW(registrable_, WM_SETFONT, reinterpret_cast<WPARAM>(bold), FALSE);
    if (headline_) SendMessageW(headline_, WM_SETFONT, reinterpret_cast<WPARAM>(headline), FALSE);
    for (HFONT old : {font_, boldFont_, headlineFont_})
        if (old) DeleteObject(old);
    font_ = font;
    boldFont_ = bold;
    headlineFont_ = headline;
}

// Uses the scale given, not scale_, and does not depend on whether a bar is shown: 30 logical
// pixels are 45 physical ones at scale 1.5.
int WindowChrome::barHeightAt(double scale) { return toPhysical(kBarHeight, scale); }

// Returns the part of `client` left for the page. A client area 600 high at scale 1 gives the page
// 30 to 600 with the bar shown, and 0 to 600 without it or in full screen. The area is remembered
// in client_, so that showBar can lay out again without asking for it.
RECT WindowChrome::layOut(const RECT& client) {
    client_ = client;
    RECT page = client;
    const bool barShown = bar_ && shown_ && !fullscreen();
    if (barShown) {
        const int height = toPhysical(kBarHeight, scale_);
        SetWindowPos(bar_, HWND_TOP, client.left, client.top, client.right - client.left, height,
                     SWP_NOACTIVATE | SWP_SHOWWINDOW);
        layOutBar();
        // In a window lower than the bar the page area becomes empty rather than upside down.
        page.top = std::min(client.bottom, client.top + height);
    } else if (bar_ && IsWindowVisible(bar_)) {
        ShowWindow(bar_, SW_HIDE);
    }
    // A notice still showing is centred again when the window changes size.
    if (notice_ && IsWindowVisible(notice_)) layOutNotice(client);
    return page;
}

// Places nothing itself: the bar appears or goes when the callback leads to a call of layOut.
// Without a callback nothing happens.
void WindowChrome::relayOut() {
    if (pageAreaChanged) pageAreaChanged();
}

// Fills the bar from both ends: lock and "Not secure" from the left, the button from the right,
// and the host in what remains. `x` is the left end of the free space and `right` its right end.
// At scale 1 the lock stands at 10 and is 14 wide, so the next item begins at 10 + 14 + 6 = 30.
void WindowChrome::layOutBar() {
    RECT area{};
    GetClientRect(bar_, &area);
    const auto px = [this](double logical) { return toPhysical(logical, scale_); };
    const int height = area.bottom - 1;  // the line along the bottom is the bar's own
    int x = px(10);
    const int lock = px(kLockSize);
    // Three cases: a secure connection shows the closed lock alone, one that is not secure shows
    // the open lock and the label, and no connection shows neither, so the host moves to the left
    // edge.
    const bool connection = shown_ && shown_->security != OriginBar::Security::NoConnection;
    const bool notSecure = shown_ && shown_->security == OriginBar::Security::NotSecure;
    ShowWindow(lock_, connection ? SW_SHOWNA : SW_HIDE);
    if (connection) {
        MoveWindow(lock_, x, (height - lock) / 2, lock, lock, TRUE);
        x += lock + px(6);
    }
    ShowWindow(security_, notSecure ? SW_SHOWNA : SW_HIDE);
    if (notSecure) {
        const int width = textWidth(security_);
        MoveWindow(security_, x, 0, width, height, TRUE);
        x += width + px(10);
    }
    // The button needs both an address to open and a handler to open it; otherwise its space goes
    // to the host.
    const bool openable = shown_ && shown_->openable && openInBrowser_;
    int right = area.right - px(4);
    ShowWindow(open_, openable ? SW_SHOWNA : SW_HIDE);
    if (openable) {
        const int width = textWidth(open_) + px(24), buttonHeight = std::min(height, px(24));
        right -= width;
        MoveWindow(open_, right, (height - buttonHeight) / 2, width, buttonHeight, TRUE);
        right -= px(10);
    }
    // The registrable part always shows whole; what comes before it gives way.
    const int registrable = textWidth(registrable_);
    // With x = 100, right = 262 and a registrable part 90 wide, the lead gets at most 72; a lead
    // of 120 is cut to that and ends in an ellipsis (SS_ENDELLIPSIS). If there is no room beside
    // the registrable part, the lead is hidden, and the registrable part is itself limited to
    // right - x.
    const int lead = std::clamp(textWidth(lead_), 0, std::max(0, right - x - registrable));
    ShowWindow(lead_, lead > 0 ? SW_SHOWNA : SW_HIDE);
    MoveWindow(lead_, x, 0, lead, height, TRUE);
    MoveWindow(registrable_, x + lead, 0, std::max(0, std::min(registrable, right - x - lead)), height, TRUE);
    ShowWindow(registrable_, SW_SHOWNA);
    InvalidateRect(bar_, nullptr, TRUE);
}

void WindowChrome::showBar(const OriginBar& bar) {
    const bool wasShown = shown_.has_value();
    shown_ = bar;
    // The lock's text is what a screen reader says of it; "Not secure" is said by the label beside it.
    setText(lock_, bar.security == OriginBar::Security::Secure ? "Secure connection" : "");
    setText(lead_, bar.host.lead);
    setText(registrable_, bar.host.registrable);
    // A bar already there keeps its height, so the page's area stays and the last known client
    // area will do. A bar that first appears takes space from the page, which therefore has to be
    // laid out as well. In full screen shown_ alone changes, so that leaving it shows the current
    // site.
    if (wasShown) {
        if (!fullscreen()) layOut(client_);
    } else {
        relayOut();
    }
}

// originBar decides whether this document gets a bar; an empty result takes the present one away.
void WindowChrome::documentCommitted(const std::string& address, bool trusted) {
    const auto bar = originBar(address, hostedOrigin_, kHostLocalOrigin.origin, popup_, trusted);
    if (bar) {
        showBar(*bar);
        return;
    }
    // There was no bar before either, so the page's area has not changed.
    if (!shown_) return;
    shown_.reset();
    relayOut();
}

// `address` is used for the notice on entering; leaving ignores it. saved_ holds a value from
// entering until leaving.
void WindowChrome::setFullscreen(bool fullscreen, const std::string& address) {
    // Asked for full screen while already in it, the window stays as it is, but the notice comes
    // up again with the new address and its full time.
    if (fullscreen == this->fullscreen()) {
        if (fullscreen) showNotice(address);
        return;
    }
    if (fullscreen) {
        // The usual Win32 way: the frame goes, the window covers its monitor; style and placement
        // are kept to be put back as they were (maximised included).
        Saved saved;
        saved.style = GetWindowLongPtrW(window_, GWL_STYLE);
        saved.exStyle = GetWindowLongPtrW(window_, GWL_EXSTYLE);
        // GetWindowPlacement fails unless the structure's length is set beforehand.
        saved.placement.length = sizeof saved.placement;
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        // Without the placement or the monitor's area there would be no way back or no target; the
        // window is left untouched and not in full screen.
        if (!GetWindowPlacement(window_, &saved.placement) ||
            !GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor))
            return;
        // Stored before the window changes, because the calls below send size and style messages
        // at once, and a layout run from them must already see full screen.
        saved_ = saved;
        // Not maximised meanwhile, so that the placement put back maximises it again.
        SetWindowLongPtrW(window_, GWL_STYLE, saved.style & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW | WS_MAXIMIZE));
        SetWindowLongPtrW(window_, GWL_EXSTYLE,
                          saved.exStyle & ~static_cast<LONG_PTR>(WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE | WS_EX_DLGMODALFRAME));
        const RECT& m = monitor.rcMonitor;
        // rcMonitor, not the work area, so the taskbar is covered too. SWP_FRAMECHANGED makes the
        // system work out the frame again; without it the changed styles would not take effect on
        // the client area.
        SetWindowPos(window_, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top, SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
        relayOut();
        showNotice(address);
        return;
    }
    // Relies on saved_ being filled whenever fullscreen() is true. Emptying it first means that
    // layouts caused by the calls below already count the bar in.
    const Saved saved = *std::exchange(saved_, std::nullopt);
    // The notice may still be within its time; its timer goes with it, so that it cannot fire
    // later.
    if (notice_) {
        KillTimer(notice_, kNoticeTimer);
        ShowWindow(notice_, SW_HIDE);
    }
    // WS_MAXIMIZE is left out here, because the saved placement maximises the window itself; with
    // the style already set, the window would count as maximised before it has been.
    SetWindowLongPtrW(window_, GWL_STYLE, saved.style & ~static_cast<LONG_PTR>(WS_MAXIMIZE));
    SetWindowLongPtrW(window_, GWL_EXSTYLE, saved.exStyle);
    SetWindowPlacement(window_, &saved.placement);
    // Moves and resizes nothing; it just has the restored frame styles applied.
    SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    relayOut();
}

// Sets the headline, places the notice by its new width, then shows it. SetTimer with the same
// window and id replaces a running timer, so a second call starts the time anew.
void WindowChrome::showNotice(const std::string& address) {
    if (!notice_) return;
    setText(headline_, fullscreenNotice(address).headline);
    RECT client{};
    GetClientRect(window_, &client);
    layOutNotice(client);
    // Above the engine's windows, which cover the client area.
    SetWindowPos(notice_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    SetTimer(notice_, kNoticeTimer, static_cast<UINT>(kFullscreenNoticeTime.count()), nullptr);
}

void WindowChrome::layOutNotice(const RECT& client) {
    const auto px = [this](double logical) { return toPhysical(logical, scale_); };
    const int headline = textHeight(headline_), hint = textHeight(hint_);
    const int width = std::max(textWidth(headline_), textWidth(hint_)) + 2 * px(24);
    const int height = px(12) + headline + px(4) + hint + px(12);
    const int left = client.left + ((client.right - client.left) - width) / 2;
    MoveWindow(notice_, left, client.top + px(32), width, height, TRUE);
    MoveWindow(headline_, 0, px(12), width, headline, TRUE);
    MoveWindow(hint_, 0, px(12) + headline + px(4), width, hint, TRUE);
}

// theme_ is set first, as the new brush, the text colours and the lock are taken from it. The
// notice keeps its own brush, which does not depend on the theme.
void WindowChrome::setTheme(Theme theme) {
    theme_ = theme;
    if (fill_) DeleteObject(fill_);
    fill_ = CreateSolidBrush(palette(theme_).fill);
    if (bar_) InvalidateRect(bar_, nullptr, TRUE);
}

// Answers WM_CTLCOLOR* for both windows, telling them apart by the control's parent. The
// background colour is set as well as the brush, because text is drawn on the former and the rest
// of the control is filled with the latter. The system does not free the brush returned, so it can
// be a member used again and again.
LRESULT WindowChrome::colors(HDC dc, HWND control) {
    if (GetParent(control) == notice_) {
        SetTextColor(dc, kNoticeText);
        SetBkColor(dc, kNoticeFill);
        return reinterpret_cast<LRESULT>(noticeFill_);
    }
    const Palette colors = palette(theme_);
    SetTextColor(dc, control == lead_ ? colors.dim : colors.text);
    SetBkColor(dc, colors.fill);
    return reinterpret_cast<LRESULT>(fill_);
}

// A padlock: closed for a private connection, its shackle open for one that is not.
void WindowChrome::drawLock(const DRAWITEMSTRUCT& item) {
    const Palette colors = palette(theme_);
    const RECT& r = item.rcItem;
    FillRect(item.hDC, &r, fill_);
    const bool secure = shown_ && shown_->security == OriginBar::Security::Secure;
    const int w = r.right - r.left, h = r.bottom - r.top;
    // At least one pixel wide, also where w / 8 comes to 0. For a lock of 14 by 14 the pen is 1
    // wide, the shackle runs from 3 to 11 across, and the body covers 1 to 13 across and 7 to 13
    // down.
    HPEN pen = CreatePen(PS_SOLID, std::max(1, w / 8), colors.text);
    HBRUSH body = CreateSolidBrush(colors.text);
    HGDIOBJ oldPen = SelectObject(item.hDC, pen);
    HGDIOBJ oldBrush = SelectObject(item.hDC, GetStockObject(NULL_BRUSH));
    const int shackleLeft = r.left + w / 4, shackleRight = r.right - w / 4;
    const int shackleTop = r.top + h / 10, bodyTop = r.top + h / 2;
    if (secure) {
        // Arc runs anticlockwise by default, so starting at the right end and finishing at the
        // left one draws the upper half. Swapping the two points would draw the lower half.
        Arc(item.hDC, shackleLeft, shackleTop, shackleRight, bodyTop + h / 4, shackleRight, bodyTop, shackleLeft, bodyTop);
    } else {
        // Swung open: the arc drawn to the left of the body, raised.
        Arc(item.hDC, shackleLeft - w / 3, shackleTop - h / 10, shackleRight - w / 3, bodyTop + h / 8, shackleRight - w / 3,
            bodyTop - h / 8, shackleLeft - w / 3, bodyTop - h / 8);
    }
    RECT lockBody{r.left + w / 8, bodyTop, r.right - w / 8, r.bottom - h / 10};
    FillRect(item.hDC, &lockBody, body);
    // The DC gets its own brush and pen back first: a pen still selected into a DC cannot be
    // deleted.
    SelectObject(item.hDC, oldBrush);
    SelectObject(item.hDC, oldPen);
    DeleteObject(body);
    DeleteObject(pen);
}

LRESULT CALLBACK WindowChrome::barProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return guardedCallback(
        [&]() -> LRESULT {
            WindowChrome* self = chromeOf(window);
            if (!self) return DefWindowProcW(window, message, wParam, lParam);
            switch (message) {
                // The class is registered without a background brush, so the bar fills itself
                // here, with the dividing line in its lowest pixel row; layOutBar keeps the
                // controls off that row. Returning 1 tells the system that the erasing is done.
                case WM_ERASEBKGND: {
                    auto dc = reinterpret_cast<HDC>(wParam);
                    RECT area{};
                    GetClientRect(window, &area);
                    FillRect(dc, &area, self->fill_);
                    RECT line{area.left, area.bottom - 1, area.right, area.bottom};
                    HBRUSH brush = CreateSolidBrush(palette(self->theme_).line);
                    FillRect(dc, &line, brush);
                    DeleteObject(brush);
                    return 1;
                }
                case WM_CTLCOLORSTATIC:
                case WM_CTLCOLORBTN:
                    return self->colors(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
                case WM_DRAWITEM: {
                    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
                    if (item && item->CtlID == kLockId) self->drawLock(*item);
                    return TRUE;
                }
                default:
                    return DefWindowProcW(window, message, wParam, lParam);
            }
        },
        LRESULT{0});
}

LRESULT CALLBACK WindowChrome::noticeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return guardedCallback(
        [&]() -> LRESULT {
            WindowChrome* self = chromeOf(window);
            if (!self) return DefWindowProcW(window, message, wParam, lParam);
            switch (message) {
                case WM_TIMER:
                    // Win32 timers repeat until they are killed; this one is to hide the notice
                    // once.
                    KillTimer(window, kNoticeTimer);
                    ShowWindow(window, SW_HIDE);
                    return 0;
                case WM_ERASEBKGND: {
                    RECT area{};
                    GetClientRect(window, &area);
                    FillRect(reinterpret_cast<HDC>(wParam), &area, self->noticeFill_);
                    return 1;
                }
                case WM_CTLCOLORSTATIC:
                    return self->colors(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
                case WM_NCHITTEST:
                    // Passes the hit test on to the windows of this thread that lie below.
                    return HTTRANSPARENT;
                default:
                    return DefWindowProcW(window, message, wParam, lParam);
            }
        },
        LRESULT{0});
}

// "Open in Browser" works as a button to the mouse and to screen readers (which press it with
// BM_CLICK), but never takes the keyboard's focus, which stays in the page.
LRESULT CALLBACK WindowChrome::buttonProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    return guardedCallback(
        [&]() -> LRESULT {
            auto* self = reinterpret_cast<WindowChrome*>(data);
            // Signed coordinates, because with the mouse captured the pointer may be left of the
            // button or above it: a low word of 0xFFFB is -5, not 65531.
            const auto inside = [&] {
                RECT area{};
                GetClientRect(window, &area);
                const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
                return PtInRect(&area, point) != FALSE;
            };
            const auto click = [self] {
                if (!self->shown_ || !self->shown_->openable || !self->openInBrowser_) return;
                // After this message: the handler may start another program.
                runLater([open = self->openInBrowser_, address = *self->shown_->openable] { open(address); });
            };
            switch (message) {
                // Not passed on, since the button's own handling would take the focus; capture and
                // pressed look are therefore done by hand. A double click's second press counts as
                // an ordinary press.
                case WM_LBUTTONDOWN:
                case WM_LBUTTONDBLCLK:
                    SetCapture(window);
                    SendMessageW(window, BM_SETSTATE, TRUE, 0);
                    return 0;
                case WM_MOUSEMOVE:
                    // While the mouse is held, the button looks pressed just as long as the
                    // pointer is over it, which shows whether letting go would click.
                    if (GetCapture() == window) SendMessageW(window, BM_SETSTATE, inside() ? TRUE : FALSE, 0);
                    return 0;
                case WM_LBUTTONUP:
                    // Without the capture the press began elsewhere or was broken off, so this is
                    // no click.
                    if (GetCapture() != window) return 0;
                    ReleaseCapture();
                    SendMessageW(window, BM_SETSTATE, FALSE, 0);
                    if (inside()) click();
                    return 0;
                // Also comes when another window takes the capture in mid-press; the button is
                // then released without a click.
                case WM_CAPTURECHANGED:
                    SendMessageW(window, BM_SETSTATE, FALSE, 0);
                    return 0;
                // Handled here because the default turns BM_CLICK into mouse messages; this way it
                // leads to one click, wherever the pointer is.
                case BM_CLICK:
                    click();
                    return 0;
                default:
                    return DefSubclassProc(window, message, wParam, lParam);
            }
        },
        LRESULT{0});
}

}  // namespace wvs::win32
