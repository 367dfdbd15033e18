#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "webview_shell/app_folders.hpp"
#include "webview_shell/centering.hpp"
#include "webview_shell/window_definition.hpp"

namespace wvs {

struct DecodedImage {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0, height = 0;
};

struct MonitorInfo {
    std::optional<std::string> name;
    PhysicalRect rect;
    PhysicalRect workArea;
    double scale = 1.0;
};

// What the built-in plug-ins may read of a window, in physical pixels.
struct WindowState {
    std::string title;
    PhysicalRect inner;  // client area, position relative to the screen
    PhysicalRect outer;  // with the window manager's frame
    double scale = 1.0;
    bool fullscreen = false, minimized = false, maximized = false, focused = false, decorated = true,
         resizable = true, maximizable = true, minimizable = true, closable = true, visible = true,
         enabled = true, alwaysOnTop = false;
    Theme theme = Theme::Light;
};

// The backend's services that plug-ins use. Everything is called on the main thread.
class Platform {
public:
    virtual ~Platform() = default;

    virtual std::vector<std::string> windowLabels() const = 0;
    virtual std::optional<WindowState> windowState(std::string_view label) const = 0;
    virtual std::optional<MonitorInfo> currentMonitor(std::string_view windowLabel) const = 0;
    virtual std::optional<MonitorInfo> primaryMonitor() const = 0;
    virtual std::optional<MonitorInfo> monitorFromPoint(double x, double y) const = 0;
    virtual std::vector<MonitorInfo> monitors() const = 0;
    virtual std::optional<std::pair<double, double>> cursorPosition() const = 0;
    // Each window has one web view, labelled like the window.
    virtual std::vector<std::string> webviewLabels() const { return windowLabels(); }

    virtual bool toggleMaximize(std::string_view windowLabel) = 0;
    virtual bool toggleDevtools(std::string_view webviewLabel) = 0;
    // Runs `script` in the main frame of the web view with this label.
    virtual void evaluateScript(std::string_view webviewLabel, const std::string& script) = 0;
    // Hands a shell event (`{"event": name, "payload": ...}`) to the listeners of the page the web
    // view shows, through the bridge's page script. By default as a script; a backend whose engine
    // would run that script in the next document once a navigation has started sends it where it
    // reaches only the document current when it was sent.
    virtual void deliverEvent(std::string_view webviewLabel, const nlohmann::json& message) {
        evaluateScript(webviewLabel, "window.__WEBVIEW_SHELL_IPC__&&window.__WEBVIEW_SHELL_IPC__.deliver(" +
                                         message.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ")");
    }

    virtual KnownFolders knownFolders() const { return platformKnownFolders(); }
    // The user's folders by name ("home", "download", "document", "desktop", "picture", "music",
    // "video", "public", "template", "temp").
    virtual std::optional<std::filesystem::path> userFolder(std::string_view name) const = 0;
    // Hands an address or path to the desktop's default handler, as one argument (never through a
    // shell). Handing it over may take a while (the system's handler look-up can start other
    // programs): `done` runs once with the outcome (the system's error text on failure), from the
    // event loop, and the loop keeps running meanwhile.
    using OpenDone = std::function<void(std::expected<void, std::string>)>;
    virtual void openWithDefaultHandlerAsync(std::string_view target, OpenDone done) {
        (void)target;
        done(std::unexpected("opening with the default handler is not supported on this platform"));
    }
    // Shows the file manager on one folder with the given items selected. The file manager answers
    // later (another process, over a bus): `done` runs once with the outcome, from the event loop,
    // and the loop keeps running meanwhile.
    using RevealDone = std::function<void(std::expected<void, std::string>)>;
    virtual void revealItemsInFolderAsync(const std::filesystem::path& folder,
                                          std::span<const std::filesystem::path> items, RevealDone done) {
        (void)folder, (void)items;
        done(std::unexpected("revealing items is not supported on this platform"));
    }
    // Decodes an encoded image (PNG, JPEG ...) into straight-alpha RGBA rows.
    virtual std::expected<DecodedImage, std::string> decodeImage(std::span<const std::uint8_t> bytes) const = 0;
};

}  // namespace wvs
