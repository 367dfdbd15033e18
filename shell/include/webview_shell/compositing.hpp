#pragma once

#include <optional>
#include <string>
#include <vector>

namespace wvs {

// What the machine says about who would render the engine's composited layers, read without making
// a GL context (on the way to the first window that would cost the GL driver's loading and set-up).
struct RenderingMachine {
    // The kernel driver of each DRM render node ("" where it cannot be read).
    std::vector<std::string> renderNodeDrivers;
    // How the environment asks GL for its software renderer ("LIBGL_ALWAYS_SOFTWARE=1" ...), if it does.
    std::optional<std::string> softwareRequested;
    // An engine variable that switches compositing itself, if one is set ("WEBKIT_DISABLE_COMPOSITING_MODE").
    std::optional<std::string> engineVariable;
};

enum class Compositing {
    EngineDefault,  // the engine composites as it would on its own
    Off,            // the web views never use accelerated compositing
};

struct CompositingChoice {
    Compositing compositing;
    std::string reason;  // for the start-up trace
};

// Where no GPU renders, composited layers would be drawn by a software GL renderer on the CPU: a
// page then paints later, and every process holds the renderer, than when the engine draws without
// compositing. Where a GPU renders, or the user set the engine's own switch, the engine decides.
CompositingChoice chooseCompositing(const RenderingMachine& machine);

}  // namespace wvs
