/*
 * Creates one top-level window from a WindowDefinition, places a web view in it and answers its
 * messages until it is destroyed. ShellWindow::create works out styles, size and position, makes
 * the window, then its icon and web view, and shows it last. Messages reach windowProc, and
 * dispatch finds the object through the window's user data and hands them to onMessage, where the
 * web view is offered them first. window_ and webView_ carry the shared state: the web view has to
 * be released before the window is destroyed, and window_ turns null when the window is gone.
 */
#include "shell_window.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "dpi_awareness.hpp"
#include "web_view_window.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/page_closing.hpp"
#include "webview_shell/shell_run.hpp"
#include "win32_util.hpp"
#include "window_theme.hpp"

namespace wvs::win32 {
namespace {

// Posted once the page let the window close.
constexpr UINT kCloseNow = WM_APP + 20;

// The window being created on this thread: WM_GETMINMAXINFO arrives before WM_NCCREATE.
thread_local ShellWindow* tCreating = nullptr;

// No class brush: the window paints the theme's colour itself (WM_ERASEBKGND). No class icon: the
// only icon a window gets is the definition's, set per window.
std::expected<void, std::string> registerClass(const std::wstring& name, WNDPROC windowProc) {
    if (!registerWindowClass(name.c_str(), windowProc, nullptr, CS_HREDRAW | CS_VREDRAW))
        return std::unexpected("failed to register the window class: " + osErrorText(GetLastError()));
    return {};
}

// A 32-bit icon from straight-alpha RGBA rows, top to bottom; null when the data does not fit.
HICON iconFromRgba(const WindowIcon& icon) {
    // The copy loop below indexes rgba by width and height without further checks, so it relies on
    // this test.
    if (!icon.wellFormed()) return nullptr;
    const int width = static_cast<int>(icon.width), height = static_cast<int>(icon.height);

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down, like the source rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP color = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!color) return nullptr;
    auto* out = static_cast<std::uint8_t*>(bits);
    // Monochrome bitmap rows are padded to 16 bits.
    const int maskStride = ((width + 15) / 16) * 2;
    // One bit per pixel, starting as all opaque. A width of 16 gives a stride of 2 bytes, a width
    // of 17 gives 4.
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(maskStride) * height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
            // The bitmap stores blue, green, red, alpha, so red and blue trade places. Rows of
            // 32-bit pixels need no padding, which is why one index serves both buffers.
            out[i + 0] = icon.rgba[i + 2];
            out[i + 1] = icon.rgba[i + 1];
            out[i + 2] = icon.rgba[i + 0];
            out[i + 3] = icon.rgba[i + 3];
            // A set mask bit marks a fully transparent pixel, leftmost pixel in the highest bit: x
            // = 10 falls in byte 1 of the row, bit 0x80 >> 2 = 0x20.
            if (icon.rgba[i + 3] == 0) mask[static_cast<std::size_t>(y) * maskStride + x / 8] |= 0x80 >> (x % 8);
        }
    }
    HBITMAP maskBitmap = CreateBitmap(width, height, 1, 1, mask.data());
    ICONINFO iconInfo{TRUE, 0, 0, maskBitmap, color};
    HICON result = maskBitmap ? CreateIconIndirect(&iconInfo) : nullptr;
    // CreateIconIndirect copies both bitmaps, so they are freed here whether or not it succeeded.
    // The caller owns the returned icon and must destroy it.
    if (maskBitmap) DeleteObject(maskBitmap);
    DeleteObject(color);
    return result;
}

}  // namespace

// Without decorations the maximizable and minimizable settings have no effect; only resizable
// still adds a style.
WindowStyles windowStyles(const WindowDefinition& d) {
    WindowStyles s;
    if (d.decorations) {
        s.style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
        if (d.resizable) s.style |= WS_THICKFRAME;
        if (d.maximizable) s.style |= WS_MAXIMIZEBOX;
        if (d.minimizable) s.style |= WS_MINIMIZEBOX;
    } else {
        s.style = WS_POPUP;
        if (d.resizable) s.style |= WS_THICKFRAME;
    }
    // Keeps the window's own background painting out of the area its child windows cover.
    s.style |= WS_CLIPCHILDREN;
    s.exStyle = d.skipTaskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
    if (d.alwaysOnTop) s.exStyle |= WS_EX_TOPMOST;
    return s;
}

// Grows an empty client rectangle by the frame and reads the edges back. Left and top come out
// negative, hence the sign change: {-8, -31, 8, 8} means 8 left, 31 top, 8 right and 8 bottom.
FrameExtents standardFrame(const WindowStyles& styles) {
    RECT rect{0, 0, 0, 0};
    if (!AdjustWindowRectEx(&rect, styles.style, FALSE, styles.exStyle)) return {};
    return FrameExtents{.left = -rect.left, .right = rect.right, .top = -rect.top, .bottom = rect.bottom};
}

CenteredPlacement centerOnPrimaryMonitor(const WindowDefinition& d, const WindowStyles& styles) {
    HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // The primary screen's size stands in if the monitor cannot be queried; otherwise it is
    // replaced by the work area, or by the whole monitor when the work area is empty.
    PhysicalRect area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (GetMonitorInfoW(monitor, &info)) {
        const RECT& work = info.rcWork;
        const RECT& whole = (work.right > work.left && work.bottom > work.top) ? work : info.rcMonitor;
        area = {whole.left, whole.top, whole.right - whole.left, whole.bottom - whole.top};
    }
    return centerInWorkArea(CenteringInput{
        .inner = {d.width, d.height},
        .minWidth = d.minWidth,
        .minHeight = d.minHeight,
        .maxWidth = d.maxWidth,
        .maxHeight = d.maxHeight,
        .scale = monitorScale(monitor),
        .workArea = area,
        .frame = d.decorations ? standardFrame(styles) : FrameExtents{},
    });
}

std::expected<std::unique_ptr<ShellWindow>, std::string> ShellWindow::create(const WebViewRequest& request,
                                                                           Engine& engine,
                                                                           std::function<void()> onClosed,
                                                                           std::function<void()> onColorSetChanged) {
    const WindowDefinition& d = request.window;
    const std::wstring className = d.windowClassName ? widen(*d.windowClassName) : std::wstring(kDefaultWindowClass);
    if (auto registered = registerClass(className, &ShellWindow::windowProc); !registered) return std::unexpected(registered.error());

    std::unique_ptr<ShellWindow> self(new ShellWindow());
    // Only the address is kept, so the request's window definition must outlive this object:
    // label(), applyMinMax, setTheme and the WM_CLOSE handling all read it later.
    self->definition_ = &d;
    self->styles_ = windowStyles(d);
    self->theme_ = request.theme;
    self->background_ = viewBackground(d.backgroundColor, request.theme);

    const double scale = monitorScale(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
    const LogicalSize size = constrainedSize({d.width, d.height}, sizeLimits(d));
    RECT outer{0, 0, toPhysical(size.width, scale), toPhysical(size.height, scale)};
    // Turns the client size into the outer size CreateWindowExW expects. A client of 800 x 600
    // that becomes {-8, -31, 808, 608} gives a window of 816 x 639.
    AdjustWindowRectEx(&outer, self->styles_.style, FALSE, self->styles_.exStyle);
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    // An explicit position wins over centring, and one coordinate is enough: with only x given, y
    // is 0. With neither a position nor centring, the system chooses the place.
    if (d.x || d.y) {
        x = toPhysical(d.x.value_or(0), scale);
        y = toPhysical(d.y.value_or(0), scale);
    } else if (d.center) {
        const CenteredPlacement placement = centerOnPrimaryMonitor(d, self->styles_);
        x = toPhysical(placement.logicalX, scale);
        y = toPhysical(placement.logicalY, scale);
    }

    tCreating = self.get();
    // Messages are sent to dispatch while this call is still running. The last argument comes back
    // in WM_NCCREATE, where dispatch stores it in the window and sets window_, so nothing is
    // assigned here afterwards.
    HWND window = CreateWindowExW(self->styles_.exStyle, className.c_str(), widen(d.title).c_str(), self->styles_.style,
                                  x, y, outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), self.get());
    tCreating = nullptr;
    if (!window) return std::unexpected("failed to create the window `" + d.label + "`: " + osErrorText(GetLastError()));
    // Only a window that exists reports its closing.
    self->onClosed_ = std::move(onClosed);
    self->onColorSetChanged_ = std::move(onColorSetChanged);
    // Before the window is first shown: a title bar drawn light would flash on a dark desktop.
    if (request.theme == Theme::Dark) setTitleBarTheme(window, Theme::Dark);

    // Greys the close command for the user; onMessage also checks closable, because WM_CLOSE can
    // arrive by other routes.
    if (!d.closable) EnableMenuItem(GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    if (request.app.defaultWindowIcon) {
        // A wrong icon is said, and the window goes without it, as on every platform.
        if (auto fault = windowIconFault(*request.app.defaultWindowIcon)) std::fprintf(stderr, "%s\n", fault->c_str());
        self->smallIcon_ = iconFromRgba(*request.app.defaultWindowIcon);
        // The window does not take ownership of the icon, so smallIcon_ keeps it until the
        // destructor.
        if (self->smallIcon_) SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(self->smallIcon_));
    }

    auto webView = engine.create(window, request);
    // Returning here destroys the half-built object together with its window. The destructor
    // detaches the object first, so onClosed is not called for a failed creation.
    if (!webView) return std::unexpected(webViewCreationFailure(webView.error()));
    self->webView_ = std::move(*webView);
    // The size is read back from the window, since the limits applied during creation may have
    // changed the requested one.
    RECT client{};
    GetClientRect(window, &client);
    self->webView_->setBounds(client);

    if (d.visible) {
        ShowWindow(window, d.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
        UpdateWindow(window);
    }
    if (d.focus) {
        SetForegroundWindow(window);
        self->webView_->focus();
    }
    return self;
}

ShellWindow::~ShellWindow() {
    // Still set only when the window was not already destroyed through its messages, as
    // WM_NCDESTROY clears it.
    if (window_) {
        // Detached first, so the messages DestroyWindow sends get default handling and neither
        // onMessage nor onClosed_ runs on an object being destroyed.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        HWND window = window_;
        window_ = nullptr;
        // The engine's controller goes before its parent window, as the engine's samples close it.
        webView_.reset();
        DestroyWindow(window);
    }
    webView_.reset();
    // Last, because the window refers to the icon for as long as it exists.
    if (smallIcon_) DestroyIcon(smallIcon_);
}

void ShellWindow::present() {
    if (!window_) return;
    // Tested before visibility, because a minimised window still counts as visible and would
    // otherwise not be restored.
    if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
    else if (!IsWindowVisible(window_)) ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
}

void ShellWindow::setTheme(Theme theme) {
    theme_ = theme;
    background_ = viewBackground(definition_->backgroundColor, theme);
    if (!window_) return;
    setTitleBarTheme(window_, theme);
    // Forces an erase, and WM_ERASEBKGND then paints with background_, which therefore has to be
    // updated before this call.
    InvalidateRect(window_, nullptr, TRUE);
    if (webView_) webView_->setTheme(theme);
}

LRESULT CALLBACK ShellWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return guardedCallback([&] { return dispatch(window, message, wParam, lParam); }, LRESULT{0});
}

LRESULT ShellWindow::dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Handles the size query that comes before the object is stored in the window. window_ is set
    // early because applyMinMax reads the scale and DPI from it. A window that already has its
    // object skips this branch.
    if (message == WM_GETMINMAXINFO && tCreating && !GetWindowLongPtrW(window, GWLP_USERDATA)) {
        const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
        tCreating->window_ = window;
        tCreating->applyMinMax(*reinterpret_cast<MINMAXINFO*>(lParam));
        return result;
    }
    if (message == WM_NCCREATE) {
        auto* created = static_cast<ShellWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        created->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* self = reinterpret_cast<ShellWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Reached by messages that come before WM_NCCREATE or after the destructor has detached the
    // object.
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    return self->onMessage(message, wParam, lParam);
}

// Converts the definition's limits, which are logical client sizes, into physical sizes of the
// whole window. With a scale of 1 and a frame from -8 to 8, a minimum width of 400 becomes 416. A
// missing minimum leaves the system's value in place. Both window_ and definition_ must be set.
void ShellWindow::applyMinMax(MINMAXINFO& info) const {
    const WindowDefinition& d = *definition_;
    const double scale = windowScale(window_);
    // The frame at the window's DPI, which on another monitor than the primary one is not the system's.
    const RECT frame = frameForDpi(styles_.style, styles_.exStyle, windowDpi(window_));
    const LONG frameWidth = frame.right - frame.left, frameHeight = frame.bottom - frame.top;
    const SizeLimits limits = consistentLimits(sizeLimits(d));
    if (limits.minWidth) info.ptMinTrackSize.x = toPhysical(*limits.minWidth, scale) + frameWidth;
    if (limits.minHeight) info.ptMinTrackSize.y = toPhysical(*limits.minHeight, scale) + frameHeight;
    // Without a maximum the window keeps its requested size even on a smaller screen.
    constexpr LONG kUnlimited = 0x7FFF;
    info.ptMaxTrackSize.x = limits.maxWidth ? toPhysical(*limits.maxWidth, scale) + frameWidth : kUnlimited;
    info.ptMaxTrackSize.y = limits.maxHeight ? toPhysical(*limits.maxHeight, scale) + frameHeight : kUnlimited;
}

LRESULT ShellWindow::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // A local copy, because window_ becomes null while DestroyWindow is still running inside this
    // function.
    HWND window = window_;
    if (webView_) {
        // An answer from here ends the handling, so the cases below see only what the web view
        // left over.
        if (auto answered = webViewWindowMessage(window, *webView_, message, wParam, lParam)) return *answered;
    }
    switch (message) {
        case WM_GETMINMAXINFO: {
            const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
            applyMinMax(*reinterpret_cast<MINMAXINFO*>(lParam));
            return result;
        }
        case WM_ERASEBKGND:
            paintBackground(window, reinterpret_cast<HDC>(wParam), background_);
            return 1;
        case WM_SETTINGCHANGE:
            if (isColorSetChange(lParam) && onColorSetChanged_) onColorSetChanged_();
            return DefWindowProcW(window, message, wParam, lParam);
        case WM_CLOSE:
            // WM_CLOSE is the user's (the program closes with DestroyWindow, the session's end
            // comes as WM_ENDSESSION).
            if (!closeAllowed(definition_->closable, CloseOrigin::User)) return 0;
            // The page is asked first; the window goes once it lets it: at once when nothing is to
            // be asked (as a window closes without a page), else later (kCloseNow).
            if (webView_) {
                // Shared flags, since the callback may run long after this handler has returned.
                // If it runs inside requestClose, asking is still true, now is set and the window
                // closes below. If it runs later, asking is false and it posts kCloseNow. It
                // captures the handle rather than the object, which may be gone by then.
                auto asking = std::make_shared<bool>(true), now = std::make_shared<bool>(false);
                webView_->requestClose([window, asking, now] {
                    if (*asking) *now = true;
                    else PostMessageW(window, kCloseNow, 0, 0);
                });
                *asking = false;
                if (!*now) return 0;
            }
            webView_.reset();
            // Sends WM_DESTROY and WM_NCDESTROY before it returns, so onClosed_ has already run by
            // then; no member is touched after it.
            DestroyWindow(window);
            return 0;
        case kCloseNow:
            // The engine's controller is closed while its parent window still exists.
            webView_.reset();
            DestroyWindow(window);
            return 0;
        case WM_QUERYENDSESSION:
            // The session's end is never held up by a page.
            return TRUE;
        case WM_ENDSESSION:
            // A zero wParam means the session is not ending after all, and the window stays.
            if (wParam) {
                webView_.reset();
                DestroyWindow(window);
            }
            return 0;
        case WM_DESTROY:
            // Destroyed some other way (the session ending): still before the engine's windows go.
            webView_.reset();
            return DefWindowProcW(window, message, wParam, lParam);
        case WM_NCDESTROY: {
            const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
            // Cleared before onClosed_ runs, so the callback already finds isOpen() false and the
            // destructor does not destroy the window again.
            window_ = nullptr;
            webView_.reset();
            if (onClosed_) onClosed_();
            return result;
        }
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace wvs::win32
