#pragma once

#include <functional>
#include <memory>

#include "norvalis/asset_bundle.hpp"
#include "webview_shell/shell.hpp"
#include "webview_shell/thread.hpp"

namespace norvalis {

// The definition worker's fixed stack reservation: 8 MiB, whatever the environment says.
inline constexpr std::size_t kDefinitionWorkerStack = 8 * 1024 * 1024;
inline constexpr const char* kDefinitionWorkerName = "gen-definition";

// The start-up routine's collaborators, replaceable so that each failure can be provoked in tests.
struct StartupSeams {
    std::function<wvs::AppDefinition(std::unique_ptr<AssetBundle>)> build;
    std::function<std::expected<wvs::Thread, std::string>(wvs::Thread::Options, std::function<void()>)> spawn;
    std::function<std::expected<int, wvs::RunError>(wvs::ShellConfig, wvs::AppDefinition)> run;
};

StartupSeams defaultStartupSeams();

// Configures the shell, builds the definition on its worker and runs the shell. Returns the
// process's exit status: the shell's (0 once its last window has closed), or 101 after any start-up
// failure, which is reported on standard error.
[[nodiscard]] int runApplication();
[[nodiscard]] int runApplicationWith(StartupSeams seams);

}  // namespace norvalis
