#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "webview_shell/app_definition.hpp"
#include "webview_shell/command_call.hpp"
#include "webview_shell/plugin.hpp"

namespace wvs {

// The dispatcher a configuration starts with: it handles no command.
class NullDispatcher final : public Dispatcher {
public:
    bool dispatch(CommandCall&) override { return false; }
};

// What an application hands to the shell besides its definition: its plug-ins, in order, and the
// dispatcher of its own commands. Everything else the shell offers stays at its defaults.
class ShellConfig {
public:
    ShellConfig() : dispatcher_(std::make_unique<NullDispatcher>()) {}
    ShellConfig(ShellConfig&&) noexcept = default;
    ShellConfig& operator=(ShellConfig&&) noexcept = default;

    void addPlugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }
    // Replaces (and destroys) the current dispatcher.
    void setDispatcher(std::unique_ptr<Dispatcher> dispatcher) { dispatcher_ = std::move(dispatcher); }

    const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }
    Dispatcher& dispatcher() const { return *dispatcher_; }

private:
    std::vector<std::unique_ptr<Plugin>> plugins_;
    std::unique_ptr<Dispatcher> dispatcher_;
};

// Why the application could not be built before its event loop started.
struct RunError {
    std::string description;
};

// Why a definition's window list cannot be built (an empty or repeated label), or nothing.
std::optional<std::string> validateWindowList(const AppDefinition& app);

// Builds the application and runs its event loop on the calling thread, which must be the process's
// main thread. An error: the application could not be built before its loop started. Otherwise the
// exit status, once the shell has released everything: 0 when the last window has closed (or a
// running instance took the start over), kSetupFailureExit (see shell_run.hpp) when set-up at the
// loop's first event failed, after the loop has unwound and "Failed to setup app: ..." was reported.
// The shell never ends the process itself.
[[nodiscard]] std::expected<int, RunError> run(ShellConfig config, AppDefinition app);

// The shell's name as it appears in reports.
inline constexpr std::string_view kShellName = "WebViewShell";

}  // namespace wvs
