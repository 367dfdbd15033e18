/*
 * Tracks one run of the app: it counts the windows made at start and calls quit_ when the last one
 * closes, when there was none to make, or when set-up fails. The first failure is kept, and endRun
 * maps a failure to a fatal report and an exit code. prepareProfileFolder stands apart and readies
 * a web view's data folder on disk.
 */
#include "webview_shell/shell_run.hpp"

#include <system_error>

#include "webview_shell/fatal.hpp"
#include "webview_shell/guard.hpp"

namespace wvs {

std::expected<void, std::string> ShellRun::createStartWindows(const AppDefinition& app, const MakeWindow& make) {
    for (const WindowDefinition& definition : app.config.app.windows) {
        if (!definition.createAtStart) continue;
        // The first window that cannot be made ends the loop; only windows already made are
        // counted.
        if (auto made = make(definition); !made) return made;
        ++openWindows_;
    }
    if (app.assets) app.assets->setup();
    // With no window open, windowClosed would have no last window to count down, so the quit has
    // to come from here.
    if (openWindows_ == 0) quit_();
    return {};
}

void ShellRun::setUp(const std::function<std::expected<void, std::string>()>& body) noexcept {
    auto done = guarded(body, [](const std::string& description) -> std::expected<void, std::string> {
        return std::unexpected(description);
    });
    if (!done) fail(std::move(done.error()));
}

void ShellRun::windowClosed() {
    if (--openWindows_ == 0) quit_();
}

void ShellRun::fail(std::string error) {
    // The first error wins: a later one neither replaces it nor calls quit_ again.
    if (failure_) return;
    failure_ = std::move(error);
    quit_();
}

std::string webViewCreationFailure(std::string_view error) {
    return "error encountered during webview creation: " + std::string(error);
}

int endRun(const std::optional<std::string>& failure, std::source_location where) {
    if (!failure) return 0;
    writeFatalReport("Failed to setup app: " + *failure, where);
    return kSetupFailureExit;
}

std::expected<std::optional<std::filesystem::path>, std::string> prepareProfileFolder(const KnownFolders& folders,
                                                                                     const AppDefinition& app,
                                                                                     const WindowDefinition& window) {
    if (window.incognito) return std::optional<std::filesystem::path>{};
    std::optional<std::filesystem::path> folder = window.dataDirectory;
    if (!folder) {
        auto resolved = resolveAppFolder(folders, app.config.identifier, AppFolder::Profile);
        // An unresolved folder is no error: the result is an empty optional, the same as for an
        // incognito window.
        if (!resolved) return std::optional<std::filesystem::path>{};
        folder = std::move(*resolved);
    }
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec || !std::filesystem::is_directory(*folder, ec)) {
        const auto name = folder->u8string();
        return std::unexpected("input/output error: cannot create the web view's profile folder \"" +
                               std::string(name.begin(), name.end()) + "\": " + (ec ? ec.message() : "not a directory"));
    }
    return folder;
}

}  // namespace wvs
