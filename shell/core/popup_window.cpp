/*
 * Computes the outer rectangle of a popup in physical pixels. The requested or default size is
 * scaled, enlarged by the frame and chrome, cut to the work area, and then placed as asked or
 * centred.
 */
#include "webview_shell/popup_window.hpp"

#include <algorithm>
#include <cmath>

namespace wvs {
namespace {

std::int32_t physical(double logical, double scale) {
    // The cap keeps a huge size within 32 bits, with room to add the frame.
    return static_cast<std::int32_t>(std::lround(std::min(logical * scale, 1e9)));
}

}  // namespace

PhysicalRect placePopup(const PopupRequest& request, const PhysicalRect& workArea, const FrameExtents& frame, double scale,
                        std::int32_t chromeHeight) {
    const double side = kMinimumPopupSide;
    const double width = request.size ? std::max<double>(request.size->first, side) : kDefaultPopupWidth;
    const double height = request.size ? std::max<double>(request.size->second, side) : kDefaultPopupHeight;
    PhysicalRect placed;
    placed.width = std::min(physical(width, scale) + frame.left + frame.right, workArea.width);
    placed.height = std::min(physical(height, scale) + chromeHeight + frame.top + frame.bottom, workArea.height);
    if (request.position) {
        placed.x = physical(request.position->first, scale);
        placed.y = physical(request.position->second, scale);
    } else {
        placed.x = workArea.x + (workArea.width - placed.width) / 2;
        placed.y = workArea.y + (workArea.height - placed.height) / 2;
    }
    // The size was cut to the work area first, so the upper bound is never below the lower one, as
    // std::clamp requires. In a work area 1920 wide starting at 0, a popup 800 wide asked for at
    // 1500 moves to 1120.
    placed.x = std::clamp(placed.x, workArea.x, workArea.x + workArea.width - placed.width);
    placed.y = std::clamp(placed.y, workArea.y, workArea.y + workArea.height - placed.height);
    return placed;
}

}  // namespace wvs
