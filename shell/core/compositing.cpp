/*
 * Decides whether the web engine keeps its default compositing or runs without it, and gives the
 * reason in words. The first test that applies wins: a variable set for the engine, then a request
 * for software GL, then the drivers behind the render nodes.
 */
#include "webview_shell/compositing.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace wvs {
namespace {

// Kernel drivers that offer render nodes without a GPU behind them: their buffers are drawn into by
// the CPU (Mesa's software renderer then does the work).
constexpr std::array<std::string_view, 3> kSoftwareDrivers{"vgem", "vkms", "simpledrm"};

bool software(const std::string& driver) {
    return std::find(kSoftwareDrivers.begin(), kSoftwareDrivers.end(), driver) != kSoftwareDrivers.end();
}

}  // namespace

CompositingChoice chooseCompositing(const RenderingMachine& machine) {
    if (machine.engineVariable)
        return {Compositing::EngineDefault, *machine.engineVariable + " is set: the engine's own switch decides"};
    if (machine.softwareRequested)
        return {Compositing::Off, "software GL asked for (" + *machine.softwareRequested + "): compositing off"};
    if (machine.renderNodeDrivers.empty())
        return {Compositing::Off, "no DRM render node under /dev/dri, so GL would render in software: compositing off"};
    // One driver outside the software list is enough, wherever it stands: "vgem" followed by
    // "i915" picks "i915". An empty name is not in that list either, so it counts as a GPU and is
    // reported as "unknown".
    const auto gpu = std::find_if(machine.renderNodeDrivers.begin(), machine.renderNodeDrivers.end(),
                                  [](const std::string& driver) { return !software(driver); });
    if (gpu == machine.renderNodeDrivers.end())
        return {Compositing::Off, "the render nodes have no GPU behind them (" + machine.renderNodeDrivers.front() +
                                      "), so GL would render in software: compositing off"};
    return {Compositing::EngineDefault,
            "a GPU renders (render node driver " + (gpu->empty() ? std::string("unknown") : *gpu) +
                "): the engine's default compositing"};
}

}  // namespace wvs
