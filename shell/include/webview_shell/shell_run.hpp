#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "webview_shell/app_definition.hpp"
#include "webview_shell/app_folders.hpp"

namespace wvs {

// The exit status of a run whose set-up failed (the failure is reported on standard error).
inline constexpr int kSetupFailureExit = 101;

// The run loop's bookkeeping both backends share: which windows are made at start, how many are
// open, ending the loop on the last close, and the failure that ends set-up. The backend owns the
// loop itself and hands in how to end it.
class ShellRun {
public:
    explicit ShellRun(std::function<void()> quit) : quit_(std::move(quit)) {}

    using MakeWindow = std::function<std::expected<void, std::string>(const WindowDefinition&)>;
    // Makes every window the definition creates at start, in order, through `make`; the first error
    // ends set-up with it. Readies the assets after the windows, and ends the loop when no window
    // was made.
    std::expected<void, std::string> createStartWindows(const AppDefinition& app, const MakeWindow& make);
    // Runs the backend's set-up at the loop's first event: an error it returns, or an exception it
    // throws, fails the run (the loop then ends and endRun reports it).
    void setUp(const std::function<std::expected<void, std::string>()>& body) noexcept;
    // A window closed: the loop ends after the last one.
    void windowClosed();
    // Set-up failed, also when the engine reports it after set-up returned: the first failure is
    // kept and the loop ends.
    void fail(std::string error);
    const std::optional<std::string>& failure() const { return failure_; }

private:
    std::function<void()> quit_;
    int openWindows_ = 0;
    std::optional<std::string> failure_;
};

// A failure of the engine or its web view while a window is being made, as set-up reports it.
std::string webViewCreationFailure(std::string_view error);

// The run's exit status once its loop has returned and everything it owned is released: 0, or
// kSetupFailureExit after writing "Failed to setup app: <failure>" as a fatal report from `where`.
int endRun(const std::optional<std::string>& failure, std::source_location where = std::source_location::current());

// The profile folder of a window, created with its parents (an existing one is reused): the
// window's own data folder, else the platform's profile folder for the application. None for a
// private window, which keeps nothing, and when neither folder exists: the engine then keeps its
// own default. Prepared once per window, before its engine is started on it.
std::expected<std::optional<std::filesystem::path>, std::string> prepareProfileFolder(const KnownFolders& folders,
                                                                                     const AppDefinition& app,
                                                                                     const WindowDefinition& window);

}  // namespace wvs
