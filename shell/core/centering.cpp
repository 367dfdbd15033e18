/*
 * Places a window in the middle of a work area. The requested size is clamped in logical units,
 * scaled to physical pixels, and only then widened by the frame, which is already physical. The
 * position is worked out in pixels and divided by the scale for its logical form.
 */
#include "webview_shell/centering.hpp"

#include <algorithm>
#include <cmath>

namespace wvs {
namespace {

double constrain(double value, std::optional<double> min, std::optional<double> max) {
    // The minimum comes last and so wins a conflict: 90 with a maximum of 80 and a minimum of 100
    // becomes 80, then 100.
    if (max) value = std::min(value, *max);
    if (min) value = std::max(value, *min);
    return value;
}

std::int32_t toPhysical(double logical, double scale) {
    return static_cast<std::int32_t>(std::lround(logical * scale));
}

}  // namespace

SizeLimits consistentLimits(SizeLimits limits) {
    if (limits.minWidth && limits.maxWidth) limits.maxWidth = std::max(*limits.maxWidth, *limits.minWidth);
    if (limits.minHeight && limits.maxHeight) limits.maxHeight = std::max(*limits.maxHeight, *limits.minHeight);
    return limits;
}

LogicalSize constrainedSize(LogicalSize requested, const SizeLimits& limits) {
    return {constrain(requested.width, limits.minWidth, limits.maxWidth),
            constrain(requested.height, limits.minHeight, limits.maxHeight)};
}

CenteredPlacement centerInWorkArea(const CenteringInput& in) {
    // A zero or negative scale counts as 1, which also keeps the divisions below from dividing by
    // zero.
    const double scale = in.scale > 0 ? in.scale : 1.0;
    const auto [width, height] = constrainedSize(in.inner, {in.minWidth, in.minHeight, in.maxWidth, in.maxHeight});

    CenteredPlacement out;
    out.outerWidth = toPhysical(width, scale) + in.frame.left + in.frame.right;
    out.outerHeight = toPhysical(height, scale) + in.frame.top;
    // Integer division truncates toward zero, also for a window larger than the work area.
    out.physicalX = in.workArea.x + (in.workArea.width - out.outerWidth) / 2;
    out.physicalY = in.workArea.y + (in.workArea.height - out.outerHeight) / 2;
    out.logicalX = out.physicalX / scale;
    out.logicalY = out.physicalY / scale;
    return out;
}

}  // namespace wvs
