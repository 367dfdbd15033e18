/*
 * Builds a child window that holds two text labels and a push button, and keeps it sized, scaled
 * and coloured. show() makes the window, stores the panel's address in its user data, then makes
 * the controls, their fonts and the layout, in that order. procedure() finds the panel through
 * that address when the button is clicked or something needs colours. If the window cannot be
 * made, show() still returns a panel, and its later calls for bounds, scale and focus do nothing.
 */
#include "error_panel.hpp"

#include <algorithm>

#include "dpi_awareness.hpp"
#include "ui_queue.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/recovery_budget.hpp"
#include "win32_util.hpp"

namespace wvs::win32 {
namespace {

constexpr const wchar_t* kClassName = L"WebViewShellErrorPanel";
// Comes back in the low word of WM_COMMAND's wParam; the labels have id 0.
constexpr int kButtonId = 1;

// For a child window the menu parameter carries the control's id. The control starts with no size,
// since layOut() places it, and show() passes no font because makeFonts() sends the fonts once all
// three controls exist.
HWND control(const wchar_t* className, const std::wstring& text, DWORD style, HWND parent, int id, HFONT font) {
    HWND made = CreateWindowExW(0, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (made && font) SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return made;
}

}  // namespace

std::unique_ptr<ErrorPanel> ErrorPanel::show(HWND parent, const std::string& reason, std::function<void()> tryAgain,
                                             Theme theme) {
    // The result is never null, even when a step below fails. The theme is set before the window
    // exists so that the brush is ready for its first painting.
    std::unique_ptr<ErrorPanel> panel(new ErrorPanel());
    panel->tryAgain_ = std::move(tryAgain);
    panel->setTheme(theme);
    // No class brush: the panel paints the theme's colour itself.
    if (!registerWindowClass(kClassName, procedure)) return panel;
    RECT client{};
    GetClientRect(parent, &client);
    panel->window_ = CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, client.right,
                                     client.bottom, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!panel->window_) return panel;
    // Messages sent while the window was being created found no panel here and took the default
    // handling. The address stays good because the panel lives on the heap and only its owning
    // pointer moves.
    SetWindowLongPtrW(panel->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(panel.get()));
    panel->title_ = control(L"STATIC", widen(kRecoveryFailedTitle), SS_CENTER | SS_NOPREFIX, panel->window_, 0, nullptr);
    panel->text_ = control(L"STATIC", widen(reason), SS_CENTER | SS_NOPREFIX, panel->window_, 0, nullptr);
    panel->button_ = control(L"BUTTON", widen(kTryAgain), WS_TABSTOP | BS_DEFPUSHBUTTON, panel->window_, kButtonId, nullptr);
    // The fonts come before the layout: layOut() measures with scale_, which is 0 until
    // makeFonts() sets it.
    panel->makeFonts(windowScale(parent));
    panel->layOut();
    return panel;
}

ErrorPanel::~ErrorPanel() {
    if (window_) {
        // Cleared first, so that the messages DestroyWindow sends no longer reach a panel that is
        // going. The fonts and the brush are deleted after the window and controls that use them.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);  // its controls with it
    }
    if (font_) DeleteObject(font_);
    if (titleFont_) DeleteObject(titleFont_);
    if (fill_) DeleteObject(fill_);
}

void ErrorPanel::setTheme(Theme theme) {
    // The colours of the program's own pages: the engine's background and the text on it.
    const bool dark = theme == Theme::Dark;
    const Rgba8 background = dark ? kDarkBackground : kLightBackground;
    fillColor_ = RGB(background.r, background.g, background.b);
    textColor_ = dark ? RGB(0xe8, 0xe8, 0xe8) : RGB(0x22, 0x22, 0x22);
    if (fill_) DeleteObject(fill_);
    fill_ = CreateSolidBrush(fillColor_);
    // The erase flag is needed because the new colour is painted in WM_ERASEBKGND.
    if (window_) InvalidateRect(window_, nullptr, TRUE);
}

void ErrorPanel::makeFonts(double scale) {
    // Fonts are made anew only for a new scale, or when the last try gave no text font.
    if (scale == scale_ && font_) return;
    scale_ = scale;
    HFONT title = messageFont(scale, FW_SEMIBOLD, 22), text = messageFont(scale, FW_NORMAL, 15);
    if (title_) SendMessageW(title_, WM_SETFONT, reinterpret_cast<WPARAM>(title), TRUE);
    if (text_) SendMessageW(text_, WM_SETFONT, reinterpret_cast<WPARAM>(text), TRUE);
    if (button_) SendMessageW(button_, WM_SETFONT, reinterpret_cast<WPARAM>(text), TRUE);
    // The old fonts go only after the controls have the new ones: a control keeps drawing with the
    // handle it was given and does not own it.
    for (HFONT old : {font_, titleFont_})
        if (old) DeleteObject(old);
    titleFont_ = title;
    font_ = text;
}

void ErrorPanel::setDpi(UINT dpi) {
    if (dpi == 0 || !window_) return;
    // 96 dots per inch is scale 1, so 144 gives 1.5.
    makeFonts(dpi / 96.0);
    layOut();
}

void ErrorPanel::setBounds(const RECT& clientArea) {
    if (!window_) return;
    MoveWindow(window_, clientArea.left, clientArea.top, clientArea.right - clientArea.left,
               clientArea.bottom - clientArea.top, TRUE);
    // After the move, since the layout reads the panel's new client area.
    layOut();
}

void ErrorPanel::focus() {
    if (button_) SetFocus(button_);
}

// The title, the reason and the button, one under the other, centred in the panel.
void ErrorPanel::layOut() {
    RECT area{};
    GetClientRect(window_, &area);
    const double scale = scale_;
    const auto px = [scale](double logical) { return toPhysical(logical, scale); };
    const int areaWidth = static_cast<int>(area.right), areaHeight = static_cast<int>(area.bottom);
    // At scale 1 a panel 800 wide gives min(752, 560) = 560, and one 400 wide gives 352. Below 48
    // the width is held at 0 instead of turning negative.
    const int width = std::max(0, std::min(areaWidth - px(48), px(560)));
    const int titleHeight = px(36), textHeight = px(66), buttonWidth = px(120), buttonHeight = px(32);
    const int height = titleHeight + px(12) + textHeight + px(12) + buttonHeight;
    const int left = (areaWidth - width) / 2;
    // At scale 1 the block is 36 + 12 + 66 + 12 + 32 = 158 high. In a panel 600 high the title
    // starts at 221, the reason at 269 and the button at 347. In a panel lower than the block it
    // starts at 0, so the lower end is cut off and not the title.
    int top = std::max(0, (areaHeight - height) / 2);
    MoveWindow(title_, left, top, width, titleHeight, TRUE);
    top += titleHeight + px(12);
    MoveWindow(text_, left, top, width, textHeight, TRUE);
    top += textHeight + px(12);
    MoveWindow(button_, (areaWidth - buttonWidth) / 2, top, buttonWidth, buttonHeight, TRUE);
}

LRESULT CALLBACK ErrorPanel::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return guardedCallback(
        [&]() -> LRESULT {
            auto* panel = reinterpret_cast<ErrorPanel*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            if (panel && message == WM_COMMAND && LOWORD(wParam) == kButtonId && HIWORD(wParam) == BN_CLICKED) {
                // The function stays in the panel, so a further click queues it again.
                if (panel->tryAgain_) runLater(panel->tryAgain_);
                return 0;
            }
            if (panel && (message == WM_CTLCOLORSTATIC || message == WM_CTLCOLORBTN)) {
                // The labels (and the button's surround) on the panel's own background.
                SetTextColor(reinterpret_cast<HDC>(wParam), panel->textColor_);
                // This colour goes behind the letters themselves; the brush returned below fills
                // the rest of the control. The brush remains the panel's, and the system does not
                // delete it.
                SetBkColor(reinterpret_cast<HDC>(wParam), panel->fillColor_);
                return reinterpret_cast<LRESULT>(panel->fill_);
            }
            if (panel && message == WM_ERASEBKGND) {
                RECT area{};
                GetClientRect(window, &area);
                FillRect(reinterpret_cast<HDC>(wParam), &area, panel->fill_);
                // Nonzero says the background is done; the class has no brush that could do it.
                return 1;
            }
            return DefWindowProcW(window, message, wParam, lParam);
        },
        LRESULT{0});
}

}  // namespace wvs::win32
