#pragma once

#include <memory>
#include <vector>

#include "background_work.hpp"
#include "shell_window.hpp"
#include "webview_shell/open_windows.hpp"

namespace wvs::win32 {

// The shell's services for plug-ins, answered from Win32 and the open windows. Positions and sizes
// are physical pixels: the process is per-monitor DPI aware.
class Win32Platform final : public WindowListPlatform<ShellWindow> {
public:
    using WindowListPlatform::WindowListPlatform;

    std::optional<WindowState> windowState(std::string_view label) const override;
    std::optional<MonitorInfo> currentMonitor(std::string_view windowLabel) const override;
    std::optional<MonitorInfo> primaryMonitor() const override;
    std::optional<MonitorInfo> monitorFromPoint(double x, double y) const override;
    std::vector<MonitorInfo> monitors() const override;
    std::optional<std::pair<double, double>> cursorPosition() const override;
    bool toggleMaximize(std::string_view windowLabel) override;
    bool toggleDevtools(std::string_view webviewLabel) override;
    void evaluateScript(std::string_view webviewLabel, const std::string& script) override;
    // As a web message: the engine would run a script in the next document once a navigation has
    // started, and drops a message whose document was replaced.
    void deliverEvent(std::string_view webviewLabel, const nlohmann::json& message) override;
    std::optional<std::filesystem::path> userFolder(std::string_view name) const override;
    // On the shell's background thread; the outcome comes back through the event loop.
    void openWithDefaultHandlerAsync(std::string_view target, OpenDone done) override;
    void revealItemsInFolderAsync(const std::filesystem::path& folder, std::span<const std::filesystem::path> items,
                                  RevealDone done) override;
    std::expected<DecodedImage, std::string> decodeImage(std::span<const std::uint8_t> bytes) const override;

private:
    // Runs `call` on the background thread (started at its first use) and hands its outcome to
    // `done` on the main thread.
    using Call = std::function<std::expected<void, std::string>()>;
    void inBackground(Call call, std::function<void(std::expected<void, std::string>)> done);

    std::unique_ptr<BackgroundWork> background_;
};

// Decodes PNG, JPEG, BMP, GIF, ICO and the other formats the system's imaging component knows
// (WIC), taking the first frame. Initialises COM on the calling thread.
std::expected<DecodedImage, std::string> decodeImageWithWic(std::span<const std::uint8_t> bytes);

}  // namespace wvs::win32
