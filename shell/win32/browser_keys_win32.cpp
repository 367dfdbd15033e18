/*
 * Translates Win32 keyboard state into the shell's own browser key types and sorts out the actions
 * that leave the page. It keeps no state: modifiers are read afresh at each call.
 */
#include "browser_keys_win32.hpp"

namespace wvs::win32 {

BrowserKey browserKeyOf(UINT virtualKey) {
    switch (virtualKey) {
        case VK_F3: return BrowserKey::F3;
        case VK_F5: return BrowserKey::F5;
        // Virtual-key codes of letters equal their upper-case ASCII codes, so Shift makes no
        // difference here.
        case 'F': return BrowserKey::F;
        case 'G': return BrowserKey::G;
        case 'P': return BrowserKey::P;
        case 'R': return BrowserKey::R;
        case VK_LEFT: return BrowserKey::Left;
        case VK_RIGHT: return BrowserKey::Right;
        case VK_RETURN: return BrowserKey::Enter;
        case VK_ESCAPE: return BrowserKey::Escape;
        case VK_BROWSER_BACK: return BrowserKey::BrowserBack;
        case VK_BROWSER_FORWARD: return BrowserKey::BrowserForward;
        default: return BrowserKey::Other;
    }
}

KeyModifiers heldModifiers() {
    // The high bit means held, which makes the SHORT negative; the low bit is only the toggle
    // state, so a released but toggled key gives 1 and isn't counted.
    const auto held = [](int key) { return GetKeyState(key) < 0; };
    return {.ctrl = held(VK_CONTROL), .shift = held(VK_SHIFT), .alt = held(VK_MENU), .logo = held(VK_LWIN) || held(VK_RWIN)};
}

bool leavesPage(BrowserAction action) {
    return action == BrowserAction::Reload || action == BrowserAction::ReloadBypassingCache || action == BrowserAction::Back ||
           action == BrowserAction::Forward;
}

}  // namespace wvs::win32
