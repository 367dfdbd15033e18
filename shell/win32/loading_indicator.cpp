/*
 * Animates a bar in a child window by a timer. show() makes the window on first use, restarts the
 * movement and starts the timer; each tick advances phase_, fits the bar to the parent and asks
 * for a repaint, in which paint() turns phase_ into a position. hide() stops the timer but keeps
 * the window for the next show().
 */
#include "loading_indicator.hpp"

#include <algorithm>

#include "dpi_awareness.hpp"
#include "webview_shell/guard.hpp"
#include "win32_util.hpp"

namespace wvs::win32 {
namespace {

constexpr const wchar_t* kClassName = L"WebViewShellLoadingBar";
constexpr UINT_PTR kTick = 1;
constexpr UINT kTickMs = 40;
// At 40 ms a tick, one crossing takes 50 * 40 = 2000 ms.
constexpr int kSteps = 50;       // ticks for the segment to cross the bar
constexpr double kHeight = 3.0;  // logical pixels

}  // namespace

LoadingIndicator::~LoadingIndicator() {
    if (window_) {
        // Messages sent during the destruction then get the default handling instead of reaching
        // this object.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

void LoadingIndicator::show(Theme theme) {
    // The accent of the program's own pages' buttons, and a track of the window's background.
    const bool dark = theme == Theme::Dark;
    accent_ = dark ? RGB(0x78, 0xae, 0xed) : RGB(0x1c, 0x5f, 0xb8);
    track_ = dark ? RGB(0x20, 0x20, 0x20) : RGB(0xff, 0xff, 0xff);
    if (!window_) {
        if (!registerWindowClass(kClassName, procedure)) return;
        // Its text names it for screen readers; it takes no input.
        window_ = CreateWindowExW(0, kClassName, L"Loading", WS_CHILD | WS_CLIPSIBLINGS | WS_DISABLED, 0, 0, 0, 0, parent_,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
        // Without a window nothing is shown, and the next show() tries again.
        if (!window_) return;
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    phase_ = 0;
    fit();
    // Raised at every show(), since siblings created or raised in the meantime would cover it.
    SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // Setting a timer with the same id replaces the running one, so repeated calls do not speed up
    // the movement.
    SetTimer(window_, kTick, kTickMs, nullptr);
}

void LoadingIndicator::hide() {
    if (!window_ || !IsWindowVisible(window_)) return;
    KillTimer(window_, kTick);
    ShowWindow(window_, SW_HIDE);
}

void LoadingIndicator::fit() {
    RECT client{};
    GetClientRect(parent_, &client);
    const int height = toPhysical(kHeight, windowScale(parent_));
    RECT now{};
    GetWindowRect(window_, &now);
    // The window's rectangle is in screen coordinates, so only its size is compared. Ticks that
    // find the size unchanged leave the window alone.
    if (now.right - now.left != client.right || now.bottom - now.top != height)
        SetWindowPos(window_, HWND_TOP, 0, 0, client.right, height, SWP_NOACTIVATE);
}

void LoadingIndicator::paint(HDC dc) {
    RECT area{};
    GetClientRect(window_, &area);
    HBRUSH track = CreateSolidBrush(track_), accent = CreateSolidBrush(accent_);
    FillRect(dc, &area, track);
    // A segment a third of the bar wide, entering at the left and leaving at the right.
    const int width = area.right / 3;
    // With a bar 300 wide the segment is 100: phase 0 puts it at -100, phase 25 at 100 and phase
    // 50 at 300, so it is out of sight at both ends. Multiplying before dividing keeps the steps
    // even in whole numbers.
    const int left = (area.right + width) * phase_ / kSteps - width;
    RECT segment{std::max<LONG>(0, left), 0, std::min<LONG>(area.right, left + width), area.bottom};
    FillRect(dc, &segment, accent);
    DeleteObject(track);
    DeleteObject(accent);
}

LRESULT CALLBACK LoadingIndicator::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return guardedCallback(
        [&]() -> LRESULT {
            auto* self = reinterpret_cast<LoadingIndicator*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            if (!self) return DefWindowProcW(window, message, wParam, lParam);
            switch (message) {
                case WM_TIMER:
                    // The phase runs from 0 to kSteps inclusive, then starts over.
                    self->phase_ = (self->phase_ + 1) % (kSteps + 1);
                    self->fit();
                    InvalidateRect(window, nullptr, FALSE);
                    return 0;
                case WM_ERASEBKGND:
                    // Reported as done because paint() covers the whole area; erasing first would
                    // flicker.
                    return 1;
                case WM_PAINT: {
                    PAINTSTRUCT paint{};
                    HDC dc = BeginPaint(window, &paint);
                    self->paint(dc);
                    EndPaint(window, &paint);
                    return 0;
                }
                case WM_NCHITTEST:
                    // Mouse input over the bar goes on to the window of the same thread beneath
                    // it.
                    return HTTRANSPARENT;
                default:
                    return DefWindowProcW(window, message, wParam, lParam);
            }
        },
        LRESULT{0});
}

}  // namespace wvs::win32
