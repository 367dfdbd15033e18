#pragma once

#include <optional>

#include "engine.hpp"
#include "win32.hpp"

namespace wvs::win32 {

// A window's duties toward the web view in its client area, the same for the main window and the
// popups: the bounds follow the client area; a minimised window's web view is hidden, not given
// empty bounds, so that the engine stops drawing it; a move is reported to the engine (its own
// pop-ups, dialogs and accessibility need it); the focus the window gets goes on to the web view;
// moved to a monitor of another scale, the window takes the size and place the system suggests.
// The answer to the message when it is one of these, none otherwise.
std::optional<LRESULT> webViewWindowMessage(HWND window, WebView& view, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace wvs::win32
