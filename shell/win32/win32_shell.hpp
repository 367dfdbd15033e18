#pragma once

#include <functional>
#include <memory>

#include "engine.hpp"
#include "webview_shell/shell.hpp"

namespace wvs::win32 {

// Sets the process's explicit application user model ID, by which the taskbar groups its windows
// (shell32's function, looked up at run time).
HRESULT setProcessAppUserModelId(const wchar_t* id);

// What the Win32 shell can be run with besides the application; the released program uses the
// defaults, test programs put a stand-in engine in place of the browser and see the ID it sets.
struct BackendSeams {
    std::function<std::unique_ptr<Engine>()> engine = [] { return makeWebView2Engine(); };
    std::function<HRESULT(const wchar_t*)> setAppUserModelId = setProcessAppUserModelId;
};

std::expected<int, RunError> runWith(ShellConfig config, AppDefinition app, BackendSeams seams);

}  // namespace wvs::win32
