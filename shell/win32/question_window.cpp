/*
 * Shows a modeless question window with a heading, a detail text, an optional field and check box,
 * and a row of buttons, and delivers a single answer. show() creates the controls, fit() measures
 * the texts and sizes the window, and layOut() then places the controls by those measures. While
 * the window is open its handle is in a shared set, through which translate() finds the question a
 * loop message belongs to and gives it dialog keys. Buttons, Enter, Escape and closing all end in
 * answer(), which reads the controls at once and runs the callback later through runLater.
 */
#include "question_window.hpp"

#include <algorithm>
#include <set>

#include "browser_keys_win32.hpp"
#include "dpi_awareness.hpp"
#include "ui_queue.hpp"
#include "webview_shell/guard.hpp"
#include "win32_util.hpp"
#include "window_theme.hpp"

namespace wvs::win32 {
namespace {

constexpr const wchar_t* kClassName = L"WebViewShellQuestion";
// Button i gets the id 100 + i, so the third is 102. The field, the check box and the system's
// IDOK and IDCANCEL (1 and 2) all lie below that range.
constexpr int kFirstButton = 100;
constexpr int kFieldId = 10;
constexpr int kCheckId = 11;

// The open questions' windows, for the loop's dialog keys.
std::set<HWND>& openWindows() {
    static std::set<HWND> windows;
    return windows;
}

// Made without a size, which layOut() sets later. The id goes in as the menu argument, and the
// font stays the property of the question window.
HWND control(HWND parent, const wchar_t* className, const std::string& text, DWORD style, int id, HFONT font) {
    HWND made = CreateWindowExW(0, className, widen(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (made && font) SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return made;
}

COLORREF rgb(Rgba8 color) { return RGB(color.r, color.g, color.b); }

}  // namespace

// The question needs at least one button: the indexes below are limited to the last one, and the
// focus may go to a button at the end. The result is not null even when no window could be made;
// the cancelling answer is then already on its way.
std::unique_ptr<QuestionWindow> QuestionWindow::show(HWND owner, const Question& question,
                                                     std::function<void(const QuestionAnswer&)> answered) {
    std::unique_ptr<QuestionWindow> self(new QuestionWindow());
    self->answered_ = std::move(answered);
    self->windowKeys_ = question.windowKeys;
    // An index past the end falls back to the last button: 5 with three buttons becomes 2.
    self->defaultButton_ = std::min(question.defaultButton, question.buttons.size() - 1);
    self->cancelButton_ = std::min(question.cancelButton, question.buttons.size() - 1);
    const bool dark = question.theme == Theme::Dark;
    self->fill_ = rgb(dark ? kDarkBackground : kLightBackground);
    self->text_ = dark ? RGB(0xe8, 0xe8, 0xe8) : RGB(0x22, 0x22, 0x22);
    self->background_ = CreateSolidBrush(self->fill_);
    if (!registerWindowClass(kClassName, procedure, nullptr, CS_HREDRAW | CS_VREDRAW)) {
        self->answer(self->cancelButton_, true);
        return self;
    }
    // Taken from the owner, because the question's own window does not exist yet.
    const double scale = windowScale(owner);
    const auto px = [scale](double logical) { return toPhysical(logical, scale); };
    // The width of 440 is kept, but the height is only a first guess, which fit() replaces once
    // the texts can be measured.
    RECT frame{0, 0, px(440), px((question.field ? 200 : 164) + (question.check ? 30 : 0))};
    constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    // Grows the rectangle from the client area to the whole window. Its left and top may become
    // negative, so the size is taken as a difference of edges.
    AdjustWindowRectEx(&frame, kStyle, FALSE, WS_EX_DLGMODALFRAME);
    // Centred over the window it is about.
    RECT over{};
    GetWindowRect(owner, &over);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    // With an owner from 100 to 1100 and a width of 456, x is 100 + (1000 - 456) / 2 = 372.
    const int x = over.left + ((over.right - over.left) - width) / 2, y = over.top + ((over.bottom - over.top) - height) / 2;
    self->window_ = CreateWindowExW(WS_EX_DLGMODALFRAME, kClassName, widen(question.title).c_str(), kStyle, x, y, width,
                                    height, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!self->window_) {
        self->answer(self->cancelButton_, true);
        return self;
    }
    // Set before the controls are made, so that their messages to this window already find the
    // object. Messages during the window's own creation got the default handling.
    SetWindowLongPtrW(self->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self.get()));
    if (dark) setTitleBarTheme(self->window_, Theme::Dark);
    self->headingFont_ = messageFont(scale, FW_SEMIBOLD, 17);
    self->font_ = messageFont(scale, FW_NORMAL, 14);
    self->heading_ = control(self->window_, L"STATIC", question.heading, SS_LEFT | SS_NOPREFIX, 0, self->headingFont_);
    self->detail_ = control(self->window_, L"STATIC", question.detail, SS_LEFT | SS_NOPREFIX, 0, self->font_);
    // The Tab key follows the order of creation: the field, the check box, then the buttons from
    // left to right.
    if (question.field)
        self->field_ = control(self->window_, L"EDIT", *question.field, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, kFieldId,
                               self->font_);
    if (question.check)
        self->check_ = control(self->window_, L"BUTTON", *question.check, WS_TABSTOP | BS_AUTOCHECKBOX, kCheckId, self->font_);
    for (std::size_t i = 0; i < question.buttons.size(); ++i)
        self->buttons_.push_back(control(self->window_, L"BUTTON", question.buttons[i],
                                         WS_TABSTOP | (i == self->defaultButton_ ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                                         kFirstButton + static_cast<int>(i), self->font_));
    // fit() must come first: layOut() uses the text heights it stores and the client area it sets.
    // Both run before the window is shown, so it does not jump.
    self->fit(owner);
    self->layOut();
    // From here on translate() handles this window's keys.
    openWindows().insert(self->window_);
    ShowWindow(self->window_, SW_SHOWNORMAL);
    SetForegroundWindow(self->window_);
    SetFocus(self->field_ ? self->field_ : self->buttons_[self->defaultButton_]);
    return self;
}

QuestionWindow::~QuestionWindow() {
    if (window_) {
        // Taken out of the set first, so that translate() cannot meet a destroyed handle. The
        // cleared user data keeps messages sent during the destruction away from this object, and
        // the fonts and the brush go only after the controls that use them.
        openWindows().erase(window_);
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    if (font_) DeleteObject(font_);
    if (headingFont_) DeleteObject(headingFont_);
    if (background_) DeleteObject(background_);
}

// True means the message has been dealt with and the loop must not dispatch it again; false leaves
// it to the loop, as for messages of windows outside any open question.
bool QuestionWindow::translate(MSG& message) {
    for (HWND window : openWindows()) {
        if (message.hwnd != window && !IsChild(window, message.hwnd)) continue;
        if ((message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN)) {
            auto* self = reinterpret_cast<QuestionWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            KeyModifiers modifiers = heldModifiers();
            // A key with Alt comes as a system key, which says so itself.
            if (message.message == WM_SYSKEYDOWN && (message.lParam & (1 << 29))) modifiers.alt = true;
            const BrowserAction action =
                browserKeyAction(KeyPress{browserKeyOf(static_cast<UINT>(message.wParam)), modifiers}, KeyFocus::Page, false);
            // Comes before the dialog handling, which could otherwise use up the key. Only actions
            // that leave the page are passed on; other keys go on to the dialog.
            if (self && self->windowKeys_ && leavesPage(action)) {
                // The function is copied into the task, so it still works if the question is
                // closed before the task runs. Running it later also keeps it from changing the
                // set while this loop walks over it.
                runLater([keys = self->windowKeys_, action] { keys(action); });
                return true;
            }
        }
        // Turns Tab into a move of the focus, Enter into the default button's command and Escape
        // into IDCANCEL. It dispatches the messages it accepts itself.
        if (IsDialogMessageW(window, &message)) return true;
    }
    return false;
}

void QuestionWindow::answer(std::size_t button, bool dismissed) {
    // The first answer wins, so a second click or a close after a button has no effect.
    if (std::exchange(done_, true)) return;
    QuestionAnswer answer{.button = button, .dismissed = dismissed};
    if (field_) {
        // One more character for the ending null: "abc" needs a buffer of 4, and the copied count
        // of 3 then trims it. The text is read now because the window may be gone when the
        // callback runs.
        std::wstring typed(static_cast<std::size_t>(GetWindowTextLengthW(field_)) + 1, L'\0');
        typed.resize(static_cast<std::size_t>(GetWindowTextW(field_, typed.data(), static_cast<int>(typed.size()))));
        answer.text = narrow(typed);
    }
    answer.checked = check_ && SendMessageW(check_, BM_GETCHECK, 0, 0) == BST_CHECKED;
    // The task holds both the callback and the answer, so the callback may destroy this object.
    if (answered_) runLater([answered = std::move(answered_), answer] { answered(answer); });
}

namespace {

// The height a control's text takes, wrapped at `width`, in its font.
int wrappedHeight(HWND control, int width) {
    const int length = GetWindowTextLengthW(control);
    // An empty text takes no height, by which fit() and layOut() also drop the gap below the
    // detail.
    if (length == 0) return 0;
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), length + 1)));
    HDC dc = GetDC(control);
    auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    // A fresh device context does not have the control's font selected, and measuring without it
    // would give the wrong line breaks and height.
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    RECT box{0, 0, width, 0};
    // DT_CALCRECT draws nothing and only extends the box downwards. DT_NOPREFIX matches the
    // controls' SS_NOPREFIX, so an "&" is counted as it is shown.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    if (old) SelectObject(dc, old);
    ReleaseDC(control, dc);
    return box.bottom - box.top;
}

}  // namespace

// The window takes the height its words need (a page's message may be long), up to a limit, and
// stays centred over the window it is about.
void QuestionWindow::fit(HWND owner) {
    RECT area{};
    GetClientRect(window_, &area);
    const double scale = windowScale(window_);
    const auto px = [scale](double logical) { return toPhysical(logical, scale); };
    const int margin = px(20), width = area.right - 2 * margin;
    // The heading gets at least 26 and at most 120 logical pixels, the detail at most 320; text
    // beyond that is cut off by its control.
    headingHeight_ = std::clamp(wrappedHeight(heading_, width), px(26), px(120));
    detailHeight_ = std::min(wrappedHeight(detail_, width), px(320));
    // This sum must match the steps in layOut(). At scale 1, with a heading of 26 and a detail of
    // 40, it is 20 + 26 + 4 + 44 + 10 = 104, and the button row and lower margin make 154. A field
    // adds 36, a check box 30.
    int height = margin + headingHeight_ + px(4) + (detailHeight_ ? detailHeight_ + px(4) : 0) + px(10);
    if (field_) height += px(36);
    if (check_) height += px(30);
    height += px(30) + margin;
    RECT frame{0, 0, area.right, height};
    // Read back from the window, so the frame is computed for the styles it really has.
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE));
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    RECT over{};
    GetWindowRect(owner, &over);
    const int outerWidth = frame.right - frame.left, outerHeight = frame.bottom - frame.top;
    SetWindowPos(window_, nullptr, over.left + ((over.right - over.left) - outerWidth) / 2,
                 over.top + ((over.bottom - over.top) - outerHeight) / 2, outerWidth, outerHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The heading and the sentence one under the other, the field below them, the buttons at the
// bottom right.
void QuestionWindow::layOut() {
    RECT area{};
    GetClientRect(window_, &area);
    const double scale = windowScale(window_);
    const auto px = [scale](double logical) { return toPhysical(logical, scale); };
    const int margin = px(20), width = area.right - 2 * margin;
    int top = margin;
    MoveWindow(heading_, margin, top, width, headingHeight_, FALSE);
    top += headingHeight_ + px(4);
    MoveWindow(detail_, margin, top, width, detailHeight_, FALSE);
    top += (detailHeight_ ? detailHeight_ + px(4) : 0) + px(10);
    if (field_) {
        MoveWindow(field_, margin, top, width, px(26), FALSE);
        top += px(36);
    }
    // The position is not moved on after this, because the buttons are placed from the bottom
    // edge.
    if (check_) MoveWindow(check_, margin, top, width, px(24), FALSE);
    const int buttonWidth = px(96), buttonHeight = px(30), gap = px(10);
    // Three buttons in a client width of 440 at scale 1 start at 440 - 20 - 3 * 106 + 10 = 112,
    // then 218 and 324. The last ends at 420, just at the margin; the added gap makes up for the
    // one counted after it.
    int left = area.right - margin - static_cast<int>(buttons_.size()) * (buttonWidth + gap) + gap;
    for (HWND button : buttons_) {
        MoveWindow(button, left, area.bottom - margin - buttonHeight, buttonWidth, buttonHeight, FALSE);
        left += buttonWidth + gap;
    }
}

LRESULT CALLBACK QuestionWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return guardedCallback(
        [&]() -> LRESULT {
            auto* self = reinterpret_cast<QuestionWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            if (!self) return DefWindowProcW(window, message, wParam, lParam);
            switch (message) {
                case WM_COMMAND: {
                    const int id = LOWORD(wParam);
                    // Enter and Escape, as the dialog keys send them.
                    if (id == IDOK) self->answer(self->defaultButton_);
                    else if (id == IDCANCEL) self->answer(self->cancelButton_, true);
                    else if (id >= kFirstButton && id < kFirstButton + static_cast<int>(self->buttons_.size()) &&
                             HIWORD(wParam) == BN_CLICKED)
                        self->answer(static_cast<std::size_t>(id - kFirstButton));
                    return 0;
                }
                // The dialog keys ask for the default button's id on Enter. This is not a dialog
                // class, so it must answer itself: default button 1 gives 101, which comes back as
                // that button's command.
                case DM_GETDEFID:
                    return MAKELRESULT(kFirstButton + static_cast<int>(self->defaultButton_), DC_HASDEFID);
                // Closing only answers and does not reach the default handling, which would
                // destroy the window; that is left to the destructor.
                case WM_CLOSE:
                    self->answer(self->cancelButton_, true);
                    return 0;
                case WM_ERASEBKGND: {
                    RECT area{};
                    GetClientRect(window, &area);
                    FillRect(reinterpret_cast<HDC>(wParam), &area, self->background_);
                    return 1;
                }
                // The returned brush still belongs to this object and must outlive the controls.
                // The text background has the same colour, so the words blend into the window.
                case WM_CTLCOLORSTATIC:
                case WM_CTLCOLORBTN:
                    SetTextColor(reinterpret_cast<HDC>(wParam), self->text_);
                    SetBkColor(reinterpret_cast<HDC>(wParam), self->fill_);
                    return reinterpret_cast<LRESULT>(self->background_);
                default:
                    return DefWindowProcW(window, message, wParam, lParam);
            }
        },
        LRESULT{0});
}

}  // namespace wvs::win32
