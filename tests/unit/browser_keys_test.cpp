/*
 * Checks the table that turns a key press into a browser action such as reload, back, print or
 * find. The result depends on the key, the modifiers held, whether the page or the find bar has
 * the focus, and whether that bar is open. A single test walks through named cases, among them
 * many that must give None because the key belongs to the page or the desktop.
 */
#include <gtest/gtest.h>

#include "webview_shell/browser_keys.hpp"

namespace {

using wvs::BrowserAction;
using wvs::BrowserKey;
using wvs::KeyFocus;
using wvs::KeyModifiers;
using enum BrowserAction;
using enum BrowserKey;

// Modifiers not named in these constants stay false, so each constant is an exact set of held
// keys.
constexpr KeyModifiers kNone{};
constexpr KeyModifiers kCtrl{.ctrl = true};
constexpr KeyModifiers kShift{.shift = true};
constexpr KeyModifiers kAlt{.alt = true};
constexpr KeyModifiers kCtrlShift{.ctrl = true, .shift = true};
constexpr KeyModifiers kCtrlAlt{.ctrl = true, .alt = true};
constexpr KeyModifiers kLogo{.logo = true};
// Shift comes before alt because designated initializers must follow the order in which the
// members are declared.
constexpr KeyModifiers kAltShift{.shift = true, .alt = true};

constexpr auto kPage = KeyFocus::Page;
constexpr auto kBar = KeyFocus::FindBar;

TEST(BrowserKeys, WhatEachKeyMeans) {
    const struct {
        const char* name;
        BrowserKey key;
        // Keyboard shortcuts need the exact set, so an extra modifier turns a match into None.
        // Shift+F5 and Ctrl+F5 both bypass the cache, yet Ctrl+Shift+F5 does nothing. The mouse
        // button for forward still works with Ctrl held.
        KeyModifiers modifiers;
        // Enter steps through matches only from the bar, since in the page it must reach the page
        // even while the bar is open. Shortcuts such as Ctrl+R work from both places.
        KeyFocus focus;
        // Decides what Escape means in the page: it closes an open bar and is otherwise left
        // alone. F3 does not need the bar to be open.
        bool findBarOpen;
        BrowserAction action;
    } cases[] = {
        {"F5", F5, kNone, kPage, false, Reload},
        {"Ctrl+R", R, kCtrl, kPage, false, Reload},
        {"Shift+F5", F5, kShift, kPage, false, ReloadBypassingCache},
        {"Ctrl+F5", F5, kCtrl, kPage, false, ReloadBypassingCache},
        {"Ctrl+Shift+R", R, kCtrlShift, kPage, false, ReloadBypassingCache},
        {"Alt+Left", Left, kAlt, kPage, false, Back},
        {"Alt+Right", Right, kAlt, kPage, false, Forward},
        {"Back key", BrowserBack, kNone, kPage, false, Back},
        {"Forward key", BrowserForward, kNone, kPage, false, Forward},
        {"mouse back", MouseBack, kNone, kPage, false, Back},
        {"mouse forward with Ctrl held", MouseForward, kCtrl, kPage, false, Forward},
        {"Ctrl+P", P, kCtrl, kPage, false, Print},
        {"Ctrl+F", F, kCtrl, kPage, false, Find},
        {"Ctrl+F in the open bar", F, kCtrl, kBar, true, Find},
        {"F3", F3, kNone, kPage, false, FindNext},
        {"Shift+F3", F3, kShift, kPage, true, FindPrevious},
        {"Ctrl+G", G, kCtrl, kBar, true, FindNext},
        {"Ctrl+Shift+G", G, kCtrlShift, kPage, true, FindPrevious},
        // The find bar's own keys.
        {"Enter in the bar", Enter, kNone, kBar, true, FindNext},
        {"Shift+Enter in the bar", Enter, kShift, kBar, true, FindPrevious},
        {"Escape in the bar", Escape, kNone, kBar, true, CloseFind},
        {"Escape the page left alone, bar open", Escape, kNone, kPage, true, CloseFind},
        {"keys of the window from the bar", R, kCtrl, kBar, true, Reload},
        {"Alt+Left from the bar", Left, kAlt, kBar, true, Back},
        // Keys that stay the page's or the desktop's.
        {"Enter in the page", Enter, kNone, kPage, true, None},
        {"Shift+Enter in the page", Enter, kShift, kPage, true, None},
        {"Escape with no bar", Escape, kNone, kPage, false, None},
        {"Left alone", Left, kNone, kPage, false, None},
        {"Shift+Alt+Left selects", Left, kAltShift, kPage, false, None},
        {"Ctrl+Left moves by word", Left, kCtrl, kPage, false, None},
        {"R alone types", R, kNone, kPage, false, None},
        {"F alone types in the bar", F, kNone, kBar, true, None},
        {"Ctrl+Alt+R", R, kCtrlAlt, kPage, false, None},
        {"Super+R", R, kLogo, kPage, false, None},
        {"Ctrl+Super+P", P, KeyModifiers{.ctrl = true, .logo = true}, kPage, false, None},
        {"Alt+F5", F5, kAlt, kPage, false, None},
        {"Ctrl+Shift+F5", F5, kCtrlShift, kPage, false, None},
        {"Ctrl+Shift+P", P, kCtrlShift, kPage, false, None},
        {"Shift+F", F, kShift, kPage, false, None},
        // Zoom keys are off: Ctrl with +, - or 0 are no keys of the table.
        {"Ctrl+plus", Other, kCtrl, kPage, false, None},
        {"Ctrl+Shift+plus", Other, kCtrlShift, kPage, false, None},
        {"a plain key", Other, kNone, kBar, true, None},
    };
    for (const auto& c : cases) {
        // Names the case in a failure message, as all cases share the one check below.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wvs::browserKeyAction({c.key, c.modifiers}, c.focus, c.findBarOpen), c.action);
    }
}

}  // namespace
