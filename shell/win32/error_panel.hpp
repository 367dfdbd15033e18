#pragma once

#include <functional>
#include <memory>
#include <string>

#include "webview_shell/theme.hpp"
#include "win32.hpp"

namespace wvs::win32 {

// The program's error page for a window whose engine could not make a web view at all (there is
// nothing to show a page in): the client area says what happened, in plain controls that screen
// readers read, with a "Try again" button. It covers the client area until it goes.
class ErrorPanel {
public:
    // `tryAgain` runs on the window's loop after the button was clicked, outside the panel's own
    // message handling, so that it may close the panel.
    // In the process's theme (its colours follow setTheme), its fonts at the window's scale (and
    // at the new one when the window moves to a monitor of another, setDpi).
    static std::unique_ptr<ErrorPanel> show(HWND parent, const std::string& reason, std::function<void()> tryAgain,
                                            Theme theme);
    ~ErrorPanel();
    ErrorPanel(const ErrorPanel&) = delete;
    ErrorPanel& operator=(const ErrorPanel&) = delete;

    void setBounds(const RECT& clientArea);
    // The keyboard's focus goes to its button.
    void focus();
    void setTheme(Theme theme);
    void setDpi(UINT dpi);

private:
    ErrorPanel() = default;
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void layOut();
    void makeFonts(double scale);

    HWND window_ = nullptr;
    HWND title_ = nullptr, text_ = nullptr, button_ = nullptr;
    HFONT font_ = nullptr, titleFont_ = nullptr;
    double scale_ = 0;
    HBRUSH fill_ = nullptr;
    COLORREF fillColor_ = 0, textColor_ = 0;
    std::function<void()> tryAgain_;
};

}  // namespace wvs::win32
