/*
 * Checks how the compositing mode is chosen from a machine's graphics devices and environment.
 * Each table row is built as a small device tree in a temporary folder, which readRenderingMachine
 * reads through a root path and an environment lookup handed to it. Its result goes to
 * chooseCompositing, so the two are tested as a chain and the real machine's devices and variables
 * play no part in the expected outcome.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "posix/rendering_machine.hpp"
#include "webview_shell/compositing.hpp"

namespace {

namespace fs = std::filesystem;

// A machine's /dev/dri and /sys/class/drm as the kernel lays them out: each render node a device
// entry, its driver a link into the bus's driver folder (drivers without a link: "").
class Machine {
public:
    // With no render nodes and cardOnly false, no dev/dri folder is made at all, which is a
    // different case from a folder holding only card0.
    Machine(const std::map<std::string, std::string>& renderNodes, bool cardOnly = false) {
        root_ = fs::temp_directory_path() / ("wvs-machine-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                             "-" + std::to_string(counter_++));
        // The folder name can repeat between runs, so whatever an earlier run left behind is
        // cleared first.
        fs::remove_all(root_);
        if (cardOnly || !renderNodes.empty()) fs::create_directories(root_ / "dev/dri");
        if (cardOnly) std::ofstream(root_ / "dev/dri/card0");
        for (const auto& [node, driver] : renderNodes) {
            std::ofstream(root_ / "dev/dri" / node);
            const fs::path device = root_ / "sys/class/drm" / node / "device";
            fs::create_directories(device);
            // The link climbs four levels, from sys/class/drm/renderD128/device to sys, and ends
            // at sys/bus/pci/drivers/i915. That target is never created, so the driver's name has
            // to come from the link itself.
            if (!driver.empty()) fs::create_symlink("../../../../bus/pci/drivers/" + driver, device / "driver");
        }
    }
    ~Machine() { fs::remove_all(root_); }
    const fs::path& root() const { return root_; }

private:
    // Counts up across the process, so that two machines of one run never share a folder.
    static inline int counter_ = 0;
    fs::path root_;
};

TEST(Compositing, ChosenForTheMachine) {
    using Env = std::map<std::string, std::string>;
    const struct {
        const char* name;
        std::map<std::string, std::string> renderNodes;
        bool cardOnly;
        Env env;
        wvs::Compositing expected;
        // A part of the reason's text, enough to show which rule decided without fixing the whole
        // wording.
        const char* reasonHolds;
    } cases[] = {
        {"no /dev/dri (a virtual machine, a container)", {}, false, {}, wvs::Compositing::Off, "no DRM render node"},
        {"a display node only (simpledrm, efifb)", {}, true, {}, wvs::Compositing::Off, "no DRM render node"},
        {"a GPU", {{"renderD128", "i915"}}, false, {}, wvs::Compositing::EngineDefault, "i915"},
        {"a render node without a GPU", {{"renderD128", "vgem"}}, false, {}, wvs::Compositing::Off, "vgem"},
        {"a GPU beside it", {{"renderD128", "vgem"}, {"renderD129", "amdgpu"}}, false, {},
         wvs::Compositing::EngineDefault, "amdgpu"},
        {"a driver that cannot be read", {{"renderD128", ""}}, false, {}, wvs::Compositing::EngineDefault, "unknown"},
        {"software GL asked for", {{"renderD128", "i915"}}, false, {{"LIBGL_ALWAYS_SOFTWARE", "1"}},
         wvs::Compositing::Off, "LIBGL_ALWAYS_SOFTWARE=1"},
        {"llvmpipe asked for", {{"renderD128", "i915"}}, false, {{"GALLIUM_DRIVER", "llvmpipe"}},
         wvs::Compositing::Off, "GALLIUM_DRIVER=llvmpipe"},
        {"software GL refused", {{"renderD128", "i915"}}, false, {{"LIBGL_ALWAYS_SOFTWARE", "0"}},
         wvs::Compositing::EngineDefault, "i915"},
        {"the engine's switch, set by the user", {}, false, {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}},
         wvs::Compositing::EngineDefault, "WEBKIT_DISABLE_COMPOSITING_MODE"},
        {"the engine forced to composite", {}, false, {{"WEBKIT_FORCE_COMPOSITING_MODE", "1"}},
         wvs::Compositing::EngineDefault, "WEBKIT_FORCE_COMPOSITING_MODE"},
        {"an engine switch set to 0 is none", {}, false, {{"WEBKIT_FORCE_COMPOSITING_MODE", "0"}},
         wvs::Compositing::Off, "no DRM render node"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one round of the loop; its destructor removes the tree before the next row
        // builds its own.
        const Machine machine(c.renderNodes, c.cardOnly);
        const Env& env = c.env;
        // The lookup answers as getenv does, with null for a variable that is not set. The
        // pointers it returns point into the row's own map, which outlives the call.
        const wvs::CompositingChoice choice = wvs::chooseCompositing(wvs::readRenderingMachine(
            machine.root(), [&](const char* name) -> const char* {
                const auto found = env.find(name);
                return found == env.end() ? nullptr : found->second.c_str();
            }));
        EXPECT_EQ(choice.compositing, c.expected);
        EXPECT_NE(choice.reason.find(c.reasonHolds), std::string::npos) << choice.reason;
    }
}

}  // namespace
