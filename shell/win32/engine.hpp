#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "missing_runtime_dialog.hpp"
#include "webview_shell/app_definition.hpp"
#include "webview_shell/shell_session.hpp"
#include "win32.hpp"

namespace wvs::win32 {

// What one web view is created with.
struct WebViewRequest {
    const AppDefinition& app;
    const WindowDefinition& window;
    std::optional<std::filesystem::path> profileFolder;  // absent: the engine's own default
    std::string browserArguments;
    // The run's session: where the page's bridge calls go, the key they must carry, and the scripts
    // every document of a web view's main frame gets before its own (asked again for each popup,
    // under its own label). None: no bridge and no scripts.
    ShellSession* session = nullptr;
    // Reports a failure after create() has returned (the engine starts up asynchronously) that
    // remains once its tries are spent, before the window first showed a page; the shell then ends
    // start-up with it as it would with an error from create(). Later failures never end the run.
    std::function<void(std::string)> fail{};
    // The process's theme when the web view is made (webview_shell/theme.hpp).
    Theme theme = Theme::Light;
    // Hands an address to the desktop's default handler, off the loop ("Open in Browser").
    std::function<void(const std::string& address)> openInBrowser{};
};

// A web view placed in a window's client area.
class WebView {
public:
    virtual ~WebView() = default;
    virtual void setBounds(const RECT& clientArea) = 0;
    // Whether the window shows the web view, false while it is minimised: a hidden web view stops
    // drawing. Told on every size change; only a change of it reaches the engine.
    virtual void setVisible(bool) {}
    virtual void focus() = 0;
    // Runs script in the main frame of the current document; before the page exists it is dropped.
    virtual void evaluateScript(const std::string& script) = 0;
    // Posts a JSON message to the page's script; the engine drops it when another document has
    // replaced the one current now, and before the page exists it is dropped.
    virtual void postMessage(const std::string& json) = 0;
    // Opens the developer tools if the window's settings allow them; false otherwise.
    virtual bool openDevTools() = 0;
    // The window moved: pop-ups the engine draws itself (menus of select boxes) follow it.
    virtual void parentMoved() {}
    // The window is asked to close: `close` runs, at once or later on the loop, when the page lets
    // it go (its beforeunload may ask the user first).
    virtual void requestClose(std::function<void()> close) { close(); }
    // The process's theme changed: the page's colour scheme, the engine's background and the
    // windows the page opened follow it.
    virtual void setTheme(Theme theme) { (void)theme; }
};

// The browser engine behind the Win32 windows.
class Engine {
public:
    virtual ~Engine() = default;
    // Runs before the window exists: an error here means no window is created.
    virtual std::expected<void, std::string> prepare(const WebViewRequest& request) = 0;
    // Starts what needs no window (the engine's environment and its browser process) once the
    // profile folder exists, so that it runs while the window is built; create() then finishes it.
    virtual std::expected<void, std::string> begin(const WebViewRequest& request) {
        (void)request;
        return {};
    }
    virtual std::expected<std::unique_ptr<WebView>, std::string> create(HWND parent, const WebViewRequest& request) = 0;
};

// The engine the released program uses.
std::unique_ptr<Engine> makeWebView2Engine(TaskDialogObserver dialogObserver = {});

// Whether this build carries the WebView2 engine binding (it needs the SDK at build time).
bool hasWebView2Binding();

// Whether the browser runtime's registration says it is installed: a "pv" version that is present,
// non-empty and not "0.0.0.0".
bool isRuntimeVersionInstalled(const std::optional<std::wstring>& pv);
// Reads the runtime's registration for the machine, then for the current user.
bool isWebView2RuntimeInstalled();

// The engine arguments used when the window definition names none.
inline constexpr std::string_view kDefaultBrowserArguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

}  // namespace wvs::win32
