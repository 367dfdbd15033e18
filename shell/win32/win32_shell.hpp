#pragma once

#include <functional>
#include <memory>

#include "engine.hpp"
#include "webview_shell/shell.hpp"

namespace wvs::win32 {

// What the Win32 shell can be run with besides the application; the released program uses the
// defaults, test programs put a stand-in engine in place of the browser.
struct BackendSeams {
    std::function<std::unique_ptr<Engine>()> engine = [] { return makeWebView2Engine(); };
};

RunError runWith(ShellConfig config, AppDefinition app, BackendSeams seams);

}  // namespace wvs::win32
