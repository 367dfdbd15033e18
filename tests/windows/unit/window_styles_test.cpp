/*
 * Checks how a window definition is turned into Win32 style and extended style bits, without
 * creating a window. The main window's definition gives the baseline, whose bits are asserted
 * first. Each table row then changes one switch on a fresh copy and looks at the bit that should
 * follow, so a difference can be put down to that switch.
 */
#include "win32/win32.hpp"

#include <gtest/gtest.h>

#include "norvalis/definition.hpp"
#include "win32/shell_window.hpp"

namespace {

TEST(WindowStyles, FollowTheDefinitionsSwitches) {
    const wvs::WindowDefinition main = norvalis::mainWindowDefinition();
    const auto mainStyles = wvs::win32::windowStyles(main);
    const DWORD decorated = WS_CAPTION | WS_SYSMENU;
    EXPECT_EQ(mainStyles.style & (decorated | WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX),
              decorated | WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX);
    EXPECT_EQ(mainStyles.style & (WS_POPUP | WS_VISIBLE), 0u) << "shown only once placed";
    // Masking with all three bits proves that the first is set and the other two are clear.
    EXPECT_EQ(mainStyles.exStyle & (WS_EX_APPWINDOW | WS_EX_TOPMOST | WS_EX_TOOLWINDOW), DWORD{WS_EX_APPWINDOW});

    struct Case {
        const char* name;
        void (*change)(wvs::WindowDefinition&);
        // Zero means the row makes no claim about that set of bits, and the loop skips the check.
        DWORD styleAbsent, exStylePresent;
    };
    const Case cases[] = {
        {"fixed size", [](wvs::WindowDefinition& d) { d.resizable = false; }, WS_THICKFRAME, 0},
        {"no maximize", [](wvs::WindowDefinition& d) { d.maximizable = false; }, WS_MAXIMIZEBOX, 0},
        {"no minimize", [](wvs::WindowDefinition& d) { d.minimizable = false; }, WS_MINIMIZEBOX, 0},
        {"undecorated", [](wvs::WindowDefinition& d) { d.decorations = false; }, WS_CAPTION, 0},
        {"topmost", [](wvs::WindowDefinition& d) { d.alwaysOnTop = true; }, 0, WS_EX_TOPMOST},
        {"no taskbar button", [](wvs::WindowDefinition& d) { d.skipTaskbar = true; }, 0, WS_EX_TOOLWINDOW},
    };
    for (const Case& c : cases) {
        wvs::WindowDefinition d = main;
        c.change(d);
        const auto styles = wvs::win32::windowStyles(d);
        if (c.styleAbsent) {
            // WS_CAPTION consists of more than one bit; comparing with zero demands that none of
            // them is left.
            EXPECT_EQ(styles.style & c.styleAbsent, 0u) << c.name;
        }
        if (c.exStylePresent) {
            EXPECT_EQ(styles.exStyle & c.exStylePresent, c.exStylePresent) << c.name;
        }
    }
}

}  // namespace
