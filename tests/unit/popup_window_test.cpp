#include <gtest/gtest.h>
#include <array>

#include "webview_shell/popup_window.hpp"

namespace {

using wvs::PhysicalRect;
using wvs::PopupRequest;

// A work area beside the primary monitor's (x from 1920), a frame of 8 px at the sides and the
// bottom and 31 above, and the program's bar of 30 px above the page.
constexpr PhysicalRect kWork{1920, 0, 1600, 1000};
constexpr wvs::FrameExtents kFrame{.left = 8, .right = 8, .top = 31, .bottom = 8};
constexpr int kBar = 30;

// The page's size and place as asked, and nothing of the window off the opener's work area.
TEST(PlacePopup, AsAskedWithinTheOpenersWorkArea) {
    const struct {
        const char* what;
        PopupRequest request;
        double scale;
        PhysicalRect placed;
    } rows[] = {
        {"asked size and place", {{{400, 300}}, {{2000, 100}}}, 1.0, {2000, 100, 416, 369}},
        {"no size: the default, centred", {}, 1.0, {1920 + (1600 - 816) / 2, (1000 - 669) / 2, 816, 669}},
        {"scaled for the monitor", {{{400, 300}}, {{1300, 100}}}, 1.5, {1950, 150, 616, 534}},
        {"less than the least a page may ask", {{{10, 10}}, {{2000, 100}}}, 1.0, {2000, 100, 116, 169}},
        // window.open's values out of range come as the largest UINT32.
        {"larger than the screen: cut to the work area", {{{4294967295u, 4294967295u}}, {{0, 0}}}, 1.0, {1920, 0, 1600, 1000}},
        {"off the screen: pulled back in", {{{400, 300}}, {{60000, 60000}}}, 1.0, {1920 + 1600 - 416, 1000 - 369, 416, 369}},
        {"left of the work area: pulled to its edge", {{{400, 300}}, {{0, 0}}}, 1.0, {1920, 0, 416, 369}},
    };
    for (const auto& row : rows) {
        const PhysicalRect placed = wvs::placePopup(row.request, kWork, kFrame, row.scale, static_cast<int>(kBar * row.scale));
        EXPECT_EQ((std::array{placed.x, placed.y, placed.width, placed.height}),
                  (std::array{row.placed.x, row.placed.y, row.placed.width, row.placed.height}))
            << row.what;
    }
}

}  // namespace
