#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "missing_runtime_dialog.hpp"
#include "webview_shell/app_definition.hpp"
#include "win32.hpp"

namespace wvs::win32 {

// What one web view is created with.
struct WebViewRequest {
    const AppDefinition& app;
    const WindowDefinition& window;
    std::optional<std::filesystem::path> profileFolder;  // absent: the engine's own default
    std::string browserArguments;
};

// A web view placed in a window's client area.
class WebView {
public:
    virtual ~WebView() = default;
    virtual void setBounds(const RECT& clientArea) = 0;
    virtual void focus() = 0;
};

// The browser engine behind the Win32 windows.
class Engine {
public:
    virtual ~Engine() = default;
    // Runs before the window exists: an error here means no window is created.
    virtual std::expected<void, std::string> prepare(const WebViewRequest& request) = 0;
    virtual std::expected<std::unique_ptr<WebView>, std::string> create(HWND parent, const WebViewRequest& request) = 0;
};

// The engine the released program uses.
std::unique_ptr<Engine> makeWebView2Engine(TaskDialogObserver dialogObserver = {});

// Whether the browser runtime's registration says it is installed: a "pv" version that is present,
// non-empty and not "0.0.0.0".
bool isRuntimeVersionInstalled(const std::optional<std::wstring>& pv);
// Reads the runtime's registration for the machine, then for the current user.
bool isWebView2RuntimeInstalled();

// The engine arguments used when the window definition names none.
inline constexpr std::string_view kDefaultBrowserArguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

}  // namespace wvs::win32
