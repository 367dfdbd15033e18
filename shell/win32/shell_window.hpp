#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "engine.hpp"
#include "webview_shell/app_definition.hpp"
#include "webview_shell/centering.hpp"
#include "webview_shell/theme.hpp"
#include "win32.hpp"

namespace wvs::win32 {

struct WindowStyles {
    DWORD style = 0;
    DWORD exStyle = 0;
};

// The Win32 styles a window definition asks for (visibility is applied after placement).
WindowStyles windowStyles(const WindowDefinition& definition);

// The frame the system adds around an empty client rectangle for these styles.
FrameExtents standardFrame(const WindowStyles& styles);

// Where a centred window goes: on the primary monitor (the one holding the screen origin), in its
// work area, or its whole rectangle when the work area cannot be read.
CenteredPlacement centerOnPrimaryMonitor(const WindowDefinition& definition, const WindowStyles& styles);

// The shell's default window class; registered without a class icon.
inline constexpr const wchar_t* kDefaultWindowClass = L"WebViewShellWindow";

// One top-level window with its web view, built from a WindowDefinition.
class ShellWindow {
public:
    // `onColorSetChanged` runs when the system says its colour settings changed.
    static std::expected<std::unique_ptr<ShellWindow>, std::string> create(const WebViewRequest& request,
                                                                         Engine& engine,
                                                                         std::function<void()> onClosed,
                                                                         std::function<void()> onColorSetChanged = {});
    ~ShellWindow();
    ShellWindow(const ShellWindow&) = delete;
    ShellWindow& operator=(const ShellWindow&) = delete;

    HWND handle() const { return window_; }
    // Open while its window exists.
    bool isOpen() const { return window_ != nullptr; }
    const std::string& label() const { return definition_->label; }
    const WindowDefinition& definition() const { return *definition_; }
    // Null once the window is gone.
    WebView* webView() const { return webView_.get(); }
    // Brings the window to the front, restored if it was minimised.
    void present();
    Theme theme() const { return theme_; }
    // The title bar, the background and the web view take the process's new theme.
    void setTheme(Theme theme);

private:
    ShellWindow() = default;
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void applyMinMax(MINMAXINFO& info) const;

    const WindowDefinition* definition_ = nullptr;
    WindowStyles styles_;
    HWND window_ = nullptr;
    HICON smallIcon_ = nullptr;
    std::unique_ptr<WebView> webView_;
    std::function<void()> onClosed_;
    std::function<void()> onColorSetChanged_;
    Theme theme_ = Theme::Light;
    Rgba8 background_ = kLightBackground;
};

}  // namespace wvs::win32
