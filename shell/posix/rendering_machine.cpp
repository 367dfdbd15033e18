/*
 * Collects what can be read about a machine's rendering without touching the graphics stack. The
 * environment is asked first, for an engine compositing switch and a request for software
 * rendering, then the file system for render nodes and their drivers. Nothing here fails: whatever
 * can't be read leaves its field unset or its entry empty.
 */
#include "posix/rendering_machine.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>

namespace wvs {
namespace {

// A variable that is set to anything but nothing or "0", as the engine and Mesa read theirs.
bool setOn(const char* value) {
    // "false" counts as off too, but only in lower case: "False" or "no" is on.
    return value && *value && std::string_view(value) != "0" && std::string_view(value) != "false";
}

}  // namespace

RenderingMachine readRenderingMachine(const std::filesystem::path& root,
                                      const std::function<const char*(const char*)>& env) {
    RenderingMachine machine;
    for (const char* name : {"WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_FORCE_COMPOSITING_MODE"})
        if (setOn(env(name))) {
            machine.engineVariable = name;
            break;
        }
    // GALLIUM_DRIVER is consulted only when this one is off: LIBGL_ALWAYS_SOFTWARE=0 with
    // GALLIUM_DRIVER=llvmpipe gives "GALLIUM_DRIVER=llvmpipe".
    if (const char* value = env("LIBGL_ALWAYS_SOFTWARE"); setOn(value))
        machine.softwareRequested = std::string("LIBGL_ALWAYS_SOFTWARE=") + value;
    else if (const char* driver = env("GALLIUM_DRIVER");
             driver && (std::string_view(driver) == "llvmpipe" || std::string_view(driver) == "softpipe"))
        machine.softwareRequested = std::string("GALLIUM_DRIVER=") + driver;

    std::error_code error;
    std::vector<std::string> nodes;
    // A missing dev/dri sets `error` and yields no nodes instead of throwing.
    for (std::filesystem::directory_iterator it(root / "dev/dri", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("renderD")) nodes.push_back(name);
    }
    // Directory order is unspecified; sorting makes the driver list repeatable.
    std::sort(nodes.begin(), nodes.end());
    for (const std::string& node : nodes) {
        std::error_code unreadable;
        const auto driver = std::filesystem::read_symlink(root / "sys/class/drm" / node / "device/driver", unreadable);
        // An unreadable link still adds an empty string, so there is one entry per node.
        machine.renderNodeDrivers.push_back(unreadable ? std::string() : driver.filename().string());
    }
    return machine;
}

}  // namespace wvs
