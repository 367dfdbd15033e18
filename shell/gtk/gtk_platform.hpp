#pragma once

#include <memory>
#include <vector>

#include "desktop_theme.hpp"
#include "gobject_ptr.hpp"
#include "shell_window.hpp"
#include "webview_shell/open_windows.hpp"

namespace wvs::gtk {

// The shell's services for plug-ins, answered from GDK and the open windows. What goes to other
// programs (the default handler, the file manager) is asynchronous, and is cancelled when the
// platform goes: its callbacks then call nobody back.
class GtkPlatform final : public WindowListPlatform<ShellWindow> {
public:
    GtkPlatform(const std::vector<std::unique_ptr<ShellWindow>>& windows, const DesktopTheme& theme);
    ~GtkPlatform() override;
    GtkPlatform(const GtkPlatform&) = delete;
    GtkPlatform& operator=(const GtkPlatform&) = delete;

    std::optional<WindowState> windowState(std::string_view label) const override;
    std::optional<MonitorInfo> currentMonitor(std::string_view windowLabel) const override;
    std::optional<MonitorInfo> primaryMonitor() const override;
    std::optional<MonitorInfo> monitorFromPoint(double x, double y) const override;
    std::vector<MonitorInfo> monitors() const override;
    std::optional<std::pair<double, double>> cursorPosition() const override;
    bool toggleMaximize(std::string_view windowLabel) override;
    bool toggleDevtools(std::string_view webviewLabel) override;
    void evaluateScript(std::string_view webviewLabel, const std::string& script) override;
    std::optional<std::filesystem::path> userFolder(std::string_view name) const override;
    void openWithDefaultHandlerAsync(std::string_view target, OpenDone done) override;
    void revealItemsInFolderAsync(const std::filesystem::path& folder, std::span<const std::filesystem::path> items,
                                  RevealDone done) override;
    std::expected<DecodedImage, std::string> decodeImage(std::span<const std::uint8_t> bytes) const override;

private:
    const DesktopTheme& theme_;
    GObjectPtr<GCancellable> cancellable_;
};

}  // namespace wvs::gtk
