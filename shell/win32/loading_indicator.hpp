#pragma once

#include "webview_shell/theme.hpp"
#include "win32.hpp"

namespace wvs::win32 {

// A thin bar along the top of a window's client area while its page takes long to show: a segment
// of the theme's accent that slides along it, since the engine reports no progress to show. It is
// a child window put above the engine's own child windows, which cover the client area.
class LoadingIndicator {
public:
    explicit LoadingIndicator(HWND parent) : parent_(parent) {}
    ~LoadingIndicator();
    LoadingIndicator(const LoadingIndicator&) = delete;
    LoadingIndicator& operator=(const LoadingIndicator&) = delete;

    void show(Theme theme);
    void hide();

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Along the parent's top edge, above its other children.
    void fit();
    void paint(HDC dc);

    HWND parent_;
    HWND window_ = nullptr;
    COLORREF accent_ = 0, track_ = 0;
    int phase_ = 0;
};

}  // namespace wvs::win32
