/*
 * Shows a notification as a small topmost popup and reports one answer for it. show() builds the
 * window hidden, place() later positions it or hides it, and the window procedure turns clicks
 * into answer(). The object's address is kept in the window's user data, which links the static
 * procedure to the instance, so the object must outlive the window and clears that link before
 * destroying it. The answer is handed to runLater, so the callback runs outside the window's
 * message handling.
 */
#include "notification_window.hpp"

#include "dpi_awareness.hpp"
#include "ui_queue.hpp"
#include "webview_shell/guard.hpp"
#include "win32_util.hpp"

namespace wvs::win32 {
namespace {

constexpr const wchar_t* kClassName = L"WebViewShellNotification";
constexpr int kOpenId = 1;
constexpr int kCloseId = 2;
constexpr double kWidth = 360, kHeight = 104;  // logical pixels

// The control starts with no size; show() gives it its place afterwards. For a child window the
// menu argument carries the id, which comes back in the low word of WM_COMMAND. WM_SETFONT does
// not pass on ownership of the font, so the window object deletes it.
HWND control(HWND parent, const wchar_t* className, const std::string& text, DWORD style, int id, HFONT font) {
    HWND made = CreateWindowExW(0, className, widen(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (made && font) SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return made;
}

}  // namespace

// The result is not null even when the class or the window cannot be made: the object then has no
// window_, place() returns at once and `answered` is not called.
std::unique_ptr<NotificationWindow> NotificationWindow::show(const Content& content, std::function<void(bool)> answered) {
    std::unique_ptr<NotificationWindow> self(new NotificationWindow());
    self->answered_ = std::move(answered);
    const bool dark = content.theme == Theme::Dark;
    self->fillColor_ = dark ? RGB(0x2b, 0x2b, 0x2b) : RGB(0xf9, 0xf9, 0xf9);
    self->text_ = dark ? RGB(0xe8, 0xe8, 0xe8) : RGB(0x22, 0x22, 0x22);
    self->fill_ = CreateSolidBrush(self->fillColor_);
    if (!registerWindowClass(kClassName, procedure)) return self;
    const auto px = [&](double logical) { return toPhysical(logical, content.scale); };
    self->size_ = {px(kWidth), px(kHeight)};
    // Above other windows, out of the taskbar, and shown without taking the activation.
    self->window_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, kClassName, widen(content.app).c_str(),
                                    WS_POPUP | WS_BORDER | WS_CLIPCHILDREN, 0, 0, self->size_.cx, self->size_.cy, nullptr,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!self->window_) return self;
    // Messages sent while CreateWindowExW runs find no pointer here and get the default handling.
    // The raw pointer stays valid when the unique_ptr is moved, since the object itself stays
    // where it is on the heap.
    SetWindowLongPtrW(self->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self.get()));
    self->font_ = messageFont(content.scale, FW_NORMAL, 13);
    self->titleFont_ = messageFont(content.scale, FW_SEMIBOLD, 14);
    const int margin = px(12), width = self->size_.cx - 2 * margin;
    // SS_NOPREFIX shows an "&" in the text as it is instead of underlining the next letter.
    HWND app = control(self->window_, L"STATIC", content.app, SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 0, self->font_);
    HWND title = control(self->window_, L"STATIC", content.title, SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 0, self->titleFont_);
    HWND body = control(self->window_, L"STATIC", content.body, SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, 0, self->font_);
    HWND open = control(self->window_, L"BUTTON", "Open", BS_PUSHBUTTON, kOpenId, self->font_);
    HWND close = control(self->window_, L"BUTTON", "Close", BS_PUSHBUTTON, kCloseId, self->font_);
    // At scale 1 the margin is 12 and the width 360 - 24 = 336. The body spans 12 to 198, Open 212
    // to 276 and Close 284 to 348, so the body's text stays clear of the buttons beside it.
    MoveWindow(app, margin, px(8), width - px(80), px(18), FALSE);
    MoveWindow(title, margin, px(28), width, px(20), FALSE);
    MoveWindow(body, margin, px(50), width - px(150), px(44), FALSE);
    MoveWindow(open, self->size_.cx - margin - px(136), self->size_.cy - margin - px(26), px(64), px(26), FALSE);
    MoveWindow(close, self->size_.cx - margin - px(64), self->size_.cy - margin - px(26), px(64), px(26), FALSE);
    return self;
}

NotificationWindow::~NotificationWindow() {
    if (window_) {
        // Cleared first, so that messages sent during DestroyWindow no longer reach an object that
        // is going away. The fonts and the brush are deleted after the window that uses them.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    for (HGDIOBJ object : {static_cast<HGDIOBJ>(font_), static_cast<HGDIOBJ>(titleFont_), static_cast<HGDIOBJ>(fill_)})
        if (object) DeleteObject(object);
}

void NotificationWindow::place(int right, int bottom, int top) {
    if (!window_) return;
    const int y = bottom - size_.cy;
    // With a bottom of 1040 and a height of 104, y is 936: a top of 936 still fits, 937 hides the
    // window. A later call with more room shows it again.
    if (y < top) {
        ShowWindow(window_, SW_HIDE);
        return;
    }
    SetWindowPos(window_, HWND_TOPMOST, right - size_.cx, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void NotificationWindow::answer(bool opened) {
    // Only the first click counts; a second one before the window is gone changes nothing.
    if (std::exchange(done_, true)) return;
    // The task owns the callback and does not touch this object, so the callback may destroy the
    // window.
    if (answered_) runLater([answered = std::move(answered_), opened] { answered(opened); });
}

LRESULT CALLBACK NotificationWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return guardedCallback(
        [&]() -> LRESULT {
            auto* self = reinterpret_cast<NotificationWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            if (!self) return DefWindowProcW(window, message, wParam, lParam);
            switch (message) {
                case WM_COMMAND:
                    if (HIWORD(wParam) == BN_CLICKED && (LOWORD(wParam) == kOpenId || LOWORD(wParam) == kCloseId))
                        self->answer(LOWORD(wParam) == kOpenId);
                    return 0;
                // Static controls without SS_NOTIFY let the mouse through to their parent, so a
                // click on the texts arrives here too.
                case WM_LBUTTONUP:
                    // A click on the notification itself opens it.
                    self->answer(true);
                    return 0;
                // Keeps a click from activating the window, while the click itself is still
                // delivered.
                case WM_MOUSEACTIVATE:
                    return MA_NOACTIVATE;
                case WM_ERASEBKGND: {
                    RECT area{};
                    GetClientRect(window, &area);
                    FillRect(reinterpret_cast<HDC>(wParam), &area, self->fill_);
                    return 1;
                }
                // The brush is only lent to the control and must live as long as the window. The
                // text's own background gets the same colour, so no boxes show behind the letters.
                case WM_CTLCOLORSTATIC:
                case WM_CTLCOLORBTN:
                    SetTextColor(reinterpret_cast<HDC>(wParam), self->text_);
                    SetBkColor(reinterpret_cast<HDC>(wParam), self->fillColor_);
                    return reinterpret_cast<LRESULT>(self->fill_);
                default:
                    return DefWindowProcW(window, message, wParam, lParam);
            }
        },
        LRESULT{0});
}

}  // namespace wvs::win32
