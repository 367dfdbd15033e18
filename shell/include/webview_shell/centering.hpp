#pragma once

#include <cstdint>
#include <optional>

namespace wvs {

struct PhysicalRect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// The decoration a window manager or the system adds around a client area, in physical pixels.
struct FrameExtents {
    std::int32_t left = 0, right = 0, top = 0, bottom = 0;
};

struct LogicalSize {
    double width = 0, height = 0;
};

// A window's size limits in logical pixels, each applied on its own (a minimum width alone leaves
// the height free).
struct SizeLimits {
    std::optional<double> minWidth, minHeight, maxWidth, maxHeight;
};

// The limits as both platforms apply them: a maximum below its minimum is raised to it, so that
// the minimum wins, as it does for the requested size (constrainedSize).
SizeLimits consistentLimits(SizeLimits limits);
// The requested client size within the limits; where they contradict each other the minimum wins.
LogicalSize constrainedSize(LogicalSize requested, const SizeLimits& limits);

struct CenteringInput {
    LogicalSize inner;                        // requested client size
    std::optional<double> minWidth, minHeight;  // constraints, each applied on its own
    std::optional<double> maxWidth, maxHeight;
    double scale = 1.0;                       // monitor scale factor
    PhysicalRect workArea;                    // or the monitor's rectangle when unreadable
    FrameExtents frame;                       // zero when undecorated or unknown
};

struct CenteredPlacement {
    std::int32_t physicalX = 0, physicalY = 0;
    double logicalX = 0, logicalY = 0;
    std::int32_t outerWidth = 0, outerHeight = 0;  // physical
};

// Centres the window's outer size in the work area: the full frame width is added to the width and
// only the part above the client area to the height; halves round toward zero; nothing is clamped.
CenteredPlacement centerInWorkArea(const CenteringInput& input);

}  // namespace wvs
