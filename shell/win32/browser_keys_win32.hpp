#pragma once

#include "webview_shell/browser_keys.hpp"
#include "win32.hpp"

namespace wvs::win32 {

// A virtual key as the shell's browser keys name it (webview_shell/browser_keys.hpp); letters by
// their key, whatever the layout types with it.
BrowserKey browserKeyOf(UINT virtualKey);
// The modifiers held now, as this thread's input has seen them.
KeyModifiers heldModifiers();
// Whether the action leaves the page (a reload, Back, Forward).
bool leavesPage(BrowserAction action);

}  // namespace wvs::win32
