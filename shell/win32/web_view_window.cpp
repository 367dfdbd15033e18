#include "web_view_window.hpp"

namespace wvs::win32 {

std::optional<LRESULT> webViewWindowMessage(HWND window, WebView& view, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE: {
            view.setVisible(wParam != SIZE_MINIMIZED);
            if (wParam == SIZE_MINIMIZED) return 0;
            RECT client{};
            GetClientRect(window, &client);
            view.setBounds(client);
            return 0;
        }
        case WM_MOVE:
            view.parentMoved();
            return 0;
        case WM_SETFOCUS:
            view.focus();
            return 0;
        case WM_DPICHANGED: {
            // What the window draws itself takes the new scale; the system's suggestion keeps the
            // window the same size in logical pixels, and the web view follows through the WM_SIZE
            // this brings.
            view.dpiChanged(HIWORD(wParam));
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace wvs::win32
