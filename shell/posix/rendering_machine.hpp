#pragma once

#include <filesystem>
#include <functional>

#include "webview_shell/compositing.hpp"

namespace wvs {

// Reads the machine's rendering facts from the file system under `root` ("/" but in tests): the DRM
// render nodes in dev/dri and their drivers in sys/class/drm, and the environment through `env`.
// A few directory entries and symbolic links: no device is opened and no GL library is loaded.
RenderingMachine readRenderingMachine(const std::filesystem::path& root,
                                      const std::function<const char*(const char*)>& env);

}  // namespace wvs
