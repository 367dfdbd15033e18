#include "norvalis/run_application.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "norvalis/definition.hpp"
#include "norvalis/dispatch_command.hpp"
#include "webview_shell/fatal.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/opener.hpp"
#include "webview_shell/shell_run.hpp"

namespace norvalis {
namespace {

// Exit code of every start-up failure, the shell's own set-up failure among them.
constexpr int kFailureExit = wvs::kSetupFailureExit;

int startup(StartupSeams& seams) {
    // The shell's defaults, the opener with link interception, our dispatcher.
    wvs::ShellConfig config;
    config.addPlugin(std::make_unique<wvs::ExternalOpener>(wvs::ExternalOpener::Options{.interceptLinks = true}));
    config.setDispatcher(std::make_unique<CommandDispatcher>());

    // The content, moved into the worker.
    auto assets = std::make_unique<AssetBundle>();

    // The definition is built on its own thread, which the main thread waits for. Built in one go (every setting
    // of the window, the permission manifests and their resolved table), it gets a stack of its own
    // of 8 MiB whatever the main thread was given (1 MiB on Windows); the main thread only waits,
    // so nothing is shared while it is built, and the result is moved, not shared.
    std::optional<wvs::AppDefinition> definition;
    auto worker = seams.spawn(
        wvs::Thread::Options{.name = kDefinitionWorkerName, .stackReservation = kDefinitionWorkerStack},
        [&] {
            try {
                definition.emplace(seams.build(std::move(assets)));
            } catch (const wvs::FatalError&) {
                // Reported by raiseFatal on the worker; the main thread ends the process below.
            } catch (...) {
                wvs::writeFatalReport(wvs::describeCurrentException(), std::source_location::current());
            }
        });
    if (!worker) wvs::raiseFatal("unable to create thread with 8MiB stack: " + worker.error());
    worker->join();
    if (!definition) {
        std::fputs("the generated WebViewShell::AppDefinition panicked during creation\n", stderr);
        std::fflush(stderr);
        return kFailureExit;
    }

    // Everything goes to the shell; it comes back with the exit status once its loop has ended.
    auto status = seams.run(std::move(config), std::move(*definition));
    if (!status) wvs::raiseFatal("error while running WebViewShell application: " + status.error().description);
    return *status;
}

}  // namespace

StartupSeams defaultStartupSeams() {
    return StartupSeams{
        .build = buildAppDefinition,
        .spawn = wvs::Thread::spawn,
        .run = wvs::run,
    };
}

int runApplicationWith(StartupSeams seams) {
    wvs::reportStackOverflowOnThisThread();
    try {
        return startup(seams);
    } catch (const wvs::FatalError&) {
        // The report is written; everything owned by the start-up sequence has been unwound.
    } catch (...) {
        // Any other failure on the way (memory, the file system, a library) ends start-up the same way.
        wvs::writeFatalReport(wvs::describeCurrentException(), std::source_location::current());
    }
    return kFailureExit;
}

int runApplication() { return runApplicationWith(defaultStartupSeams()); }

}  // namespace norvalis
