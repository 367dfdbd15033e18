#include <gtest/gtest.h>

#include "webview_shell/centering.hpp"

namespace {

using wvs::CenteringInput;
using wvs::centerInWorkArea;

struct Case {
    const char* name;
    double scale;
    wvs::PhysicalRect workArea;
    wvs::FrameExtents frame;
    std::int32_t x, y, outerWidth, outerHeight;
};

// The main window: 1280x800 inner, 1024x700 minimum, no maximum.
TEST(Centering, MainWindowPlacement) {
    const Case cases[] = {
        {"full HD, no frame", 1.0, {0, 0, 1920, 1080}, {}, 320, 140, 1280, 800},
        {"work area below a top panel", 1.0, {0, 27, 1920, 1053}, {}, 320, 153, 1280, 800},
        // Whole frame width is added; only the part above the client area is added to the height.
        {"frame of a decorated window", 1.0, {0, 0, 1920, 1040}, {8, 8, 31, 8}, 312, 104, 1296, 831},
        // 150 %: 1920x1200 physical client area.
        {"150 percent", 1.5, {0, 0, 2880, 1620}, {}, 480, 210, 1920, 1200},
        // Larger than the work area: negative offsets of half the excess, rounded toward zero.
        {"work area smaller than the window", 1.0, {0, 0, 1024, 701}, {}, -128, -49, 1280, 800},
        {"odd excess rounds toward zero", 1.0, {0, 0, 1279, 799}, {}, 0, 0, 1280, 800},
        {"secondary origin offset", 1.0, {100, 50, 1920, 1080}, {}, 420, 190, 1280, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto placed = centerInWorkArea(CenteringInput{
            .inner = {1280, 800},
            .minWidth = 1024,
            .minHeight = 700,
            .scale = c.scale,
            .workArea = c.workArea,
            .frame = c.frame,
        });
        EXPECT_EQ(placed.physicalX, c.x);
        EXPECT_EQ(placed.physicalY, c.y);
        EXPECT_EQ(placed.outerWidth, c.outerWidth);
        EXPECT_EQ(placed.outerHeight, c.outerHeight);
        EXPECT_DOUBLE_EQ(placed.logicalX, c.x / c.scale);
        EXPECT_DOUBLE_EQ(placed.logicalY, c.y / c.scale);
    }
}

TEST(Centering, RequestedSizeIsClampedToConstraintsEachOnItsOwn) {
    auto placed = centerInWorkArea(CenteringInput{
        .inner = {800, 2000},
        .minWidth = 1024,
        .maxHeight = 900,
        .scale = 1.0,
        .workArea = {0, 0, 2000, 1000},
    });
    EXPECT_EQ(placed.outerWidth, 1024);
    EXPECT_EQ(placed.outerHeight, 900);
    EXPECT_EQ(placed.physicalX, 488);
    EXPECT_EQ(placed.physicalY, 50);
}

}  // namespace
