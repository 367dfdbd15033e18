#include <gtest/gtest.h>

#include <tuple>
#include <utility>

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

// What both platforms make of a definition's limits: the requested size within them, and the
// limits they hand the window system; a minimum above its maximum wins.
TEST(SizeLimits, EachOnItsOwnAndTheMinimumWinsOverAMaximumBelowIt) {
    using wvs::SizeLimits;
    const struct {
        const char* name;
        SizeLimits given;
        wvs::LogicalSize size;  // for a request of 800 x 600
        SizeLimits applied;
    } cases[] = {
        {"none", {}, {800, 600}, {}},
        {"a minimum width alone", {.minWidth = 1024}, {1024, 600}, {.minWidth = 1024}},
        {"a maximum height alone", {.maxHeight = 500}, {800, 500}, {.maxHeight = 500}},
        {"within both", {.minWidth = 400, .maxWidth = 1000}, {800, 600}, {.minWidth = 400, .maxWidth = 1000}},
        {"a minimum above its maximum", {.minWidth = 900, .minHeight = 700, .maxWidth = 850, .maxHeight = 300},
         {900, 700}, {.minWidth = 900, .minHeight = 700, .maxWidth = 900, .maxHeight = 700}},
        {"a minimum above the other side's maximum changes nothing there", {.minWidth = 900, .maxHeight = 500},
         {900, 500}, {.minWidth = 900, .maxHeight = 500}},
    };
    for (const auto& c : cases) {
        const SizeLimits applied = wvs::consistentLimits(c.given);
        const auto size = wvs::constrainedSize({800, 600}, applied);
        EXPECT_EQ(std::pair(size.width, size.height), std::pair(c.size.width, c.size.height)) << c.name;
        EXPECT_EQ(std::tuple(applied.minWidth, applied.minHeight, applied.maxWidth, applied.maxHeight),
                  std::tuple(c.applied.minWidth, c.applied.minHeight, c.applied.maxWidth, c.applied.maxHeight))
            << c.name;
        // The same size from the limits as given: the minimum wins either way.
        const auto direct = wvs::constrainedSize({800, 600}, c.given);
        EXPECT_EQ(std::pair(direct.width, direct.height), std::pair(size.width, size.height)) << c.name;
    }
}

}  // namespace
