#pragma once

#include <functional>
#include <memory>
#include <string>

#include "webview_shell/theme.hpp"
#include "win32.hpp"

namespace wvs::win32 {

// A page's notification as the program shows it: a small window of its own at the edge of the
// screen, above other windows and never taking the focus from where the user works. It says the
// program's name, the notification's title and body as text, and offers "Open" (or a click on it)
// and "Close"; its plain controls are read by screen readers.
class NotificationWindow {
public:
    struct Content {
        std::string app;
        std::string title;
        std::string body;
        Theme theme = Theme::Light;
        double scale = 1.0;
    };
    // `answered` runs on the loop after the click: true for Open, false for Close.
    static std::unique_ptr<NotificationWindow> show(const Content& content, std::function<void(bool opened)> answered);
    ~NotificationWindow();
    NotificationWindow(const NotificationWindow&) = delete;
    NotificationWindow& operator=(const NotificationWindow&) = delete;

    // Its size, physical pixels.
    SIZE size() const { return size_; }
    // Puts it with its bottom right corner there; hidden when it would not fit below `top`.
    void place(int right, int bottom, int top);

private:
    NotificationWindow() = default;
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void answer(bool opened);

    HWND window_ = nullptr;
    HFONT font_ = nullptr, titleFont_ = nullptr;
    HBRUSH fill_ = nullptr;
    COLORREF text_ = 0, fillColor_ = 0;
    SIZE size_{};
    std::function<void(bool)> answered_;
    bool done_ = false;
};

}  // namespace wvs::win32
