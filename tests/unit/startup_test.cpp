#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <system_error>

#include "norvalis/definition.hpp"
#include "norvalis/dispatch_command.hpp"
#include "norvalis/run_application.hpp"
#include "webview_shell/fatal.hpp"
#include "webview_shell/shell_run.hpp"
#include "support/runaway_recursion.hpp"

namespace {

using norvalis::StartupSeams;
using testing::AllOf;
using testing::ContainsRegex;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

class Startup : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // Real collaborators except the shell, which must not open a window here.
    static StartupSeams seams() {
        StartupSeams s = norvalis::defaultStartupSeams();
        s.run = [](wvs::ShellConfig, wvs::AppDefinition) -> std::expected<int, wvs::RunError> { return 0; };
        return s;
    }
};

TEST_F(Startup, ThreadCreationFailureIsReportedFromMain) {
    StartupSeams s = seams();
    s.spawn = [](wvs::Thread::Options, std::function<void()>) -> std::expected<wvs::Thread, std::string> {
        return std::unexpected("Resource temporarily unavailable (os error 11)");
    };
    EXPECT_EXIT(std::exit(norvalis::runApplicationWith(s)), testing::ExitedWithCode(101),
                AllOf(ContainsRegex("^thread 'main' failed at src/lib/run_application.cpp:[0-9]+:[0-9]+:\n"),
                      EndsWith(":\nunable to create thread with 8MiB stack: Resource temporarily unavailable (os error 11)\n")));
}

TEST_F(Startup, FailingBuilderReportsOnTheWorkerThenMainEndsTheProcess) {
    StartupSeams s = seams();
    s.build = [](std::unique_ptr<norvalis::AssetBundle>) -> wvs::AppDefinition {
        wvs::raiseFatal("out of memory while building");
    };
    EXPECT_EXIT(std::exit(norvalis::runApplicationWith(s)), testing::ExitedWithCode(101),
                AllOf(ContainsRegex("^thread 'gen-definition' failed at tests/unit/startup_test.cpp:[0-9]+:[0-9]+:\n"),
                      EndsWith("\nout of memory while building\n"
                               "the generated WebViewShell::AppDefinition panicked during creation\n")));
}

TEST_F(Startup, BuilderThrowingAnythingElseCountsAsAFailure) {
    StartupSeams s = seams();
    s.build = [](std::unique_ptr<norvalis::AssetBundle>) -> wvs::AppDefinition { throw std::bad_alloc(); };
    EXPECT_EXIT(std::exit(norvalis::runApplicationWith(s)), testing::ExitedWithCode(101),
                AllOf(StartsWith("thread 'gen-definition' failed at "), HasSubstr("std::bad_alloc\n"),
                      EndsWith("panicked during creation\n")));
}

// Whatever escapes the shell's run, a library's exception or a thrown value of any type, ends
// start-up with the report and 101 instead of an abort.
TEST_F(Startup, AnyExceptionFromTheShellEndsWithAReportAnd101) {
    const struct {
        std::function<void()> raise;
        const char* message;
    } rows[] = {
        {[] { throw std::system_error(EIO, std::generic_category(), "the bridge key cannot be drawn"); },
         "the bridge key cannot be drawn: Input/output error"},
        {[] { throw std::bad_alloc(); }, "std::bad_alloc"},
        {[] { throw 7; }, "an exception that is not a std::exception"},
    };
    for (const auto& row : rows) {
        StartupSeams s = seams();
        s.run = [&](wvs::ShellConfig, wvs::AppDefinition) -> std::expected<int, wvs::RunError> {
            row.raise();
            return {};
        };
        EXPECT_EXIT(std::exit(norvalis::runApplicationWith(s)), testing::ExitedWithCode(101),
                    AllOf(ContainsRegex("^thread 'main' failed at src/lib/run_application.cpp:[0-9]+:[0-9]+:\n"),
                          EndsWith(std::string(":\n") + row.message + "\n")))
            << row.message;
    }
}

TEST_F(Startup, RunErrorIsReportedWithTheShellLabel) {
    StartupSeams s = seams();
    s.run = [](wvs::ShellConfig, wvs::AppDefinition) -> std::expected<int, wvs::RunError> {
        return std::unexpected(wvs::RunError{"failed to initialize GTK"});
    };
    EXPECT_EXIT(std::exit(norvalis::runApplicationWith(s)), testing::ExitedWithCode(101),
                AllOf(StartsWith("thread 'main' failed at src/lib/run_application.cpp:"),
                      EndsWith(":\nerror while running WebViewShell application: failed to initialize GTK\n")));
}

// The shell reports its own set-up failure and returns its status; start-up passes it on as it
// stands, and the shell's status after its last window closed as well.
TEST_F(Startup, TheShellsExitStatusIsTheProcesssExitStatus) {
    const struct {
        std::optional<std::string> failure;
        int exit;
        std::string stderrEnd;
    } rows[] = {
        {"input/output error", 101, ":\nFailed to setup app: input/output error\n"},
        {std::nullopt, 0, ""},
    };
    for (const auto& row : rows) {
        StartupSeams s = seams();
        s.run = [&](wvs::ShellConfig, wvs::AppDefinition) -> std::expected<int, wvs::RunError> {
            return wvs::endRun(row.failure);
        };
        EXPECT_EXIT(std::exit(norvalis::runApplicationWith(s)), testing::ExitedWithCode(row.exit),
                    AllOf(EndsWith(row.stderrEnd), Not(HasSubstr("error while running"))));
    }
}

// The worker gets exactly 8 MiB and its name, the shell gets the opener and our dispatcher, and the
// definition arrives whole; the shell's run is the last step. Exit code 0 means every check held.
TEST_F(Startup, WorkerStackConfigurationAndHandOver) {
    StartupSeams s = seams();
    s.build = [](std::unique_ptr<norvalis::AssetBundle> assets) {
        pthread_attr_t attr;
        std::size_t stack = 0;
        char name[16] = {};
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        pthread_getname_np(pthread_self(), name, sizeof name);
        if (stack != 8'388'608) std::exit(2);
        if (std::string_view(name) != "gen-definition" || wvs::isMainThread()) std::exit(3);
        return norvalis::buildAppDefinition(std::move(assets));
    };
    s.run = [](wvs::ShellConfig config, wvs::AppDefinition app) -> std::expected<int, wvs::RunError> {
        if (!wvs::isMainThread()) std::exit(4);
        if (config.plugins().size() != 1 || config.plugins()[0]->name() != "opener") std::exit(5);
        if (!dynamic_cast<norvalis::CommandDispatcher*>(&config.dispatcher())) std::exit(6);
        if (!app.assets || app.config.app.windows.size() != 1) std::exit(7);
        return 0;
    };
    // A different process-wide default for new threads must not change the worker's reservation.
    pthread_attr_t small;
    pthread_attr_init(&small);
    pthread_attr_setstacksize(&small, 256 * 1024);
    pthread_setattr_default_np(&small);
    pthread_attr_destroy(&small);
    EXPECT_EXIT(std::exit(norvalis::runApplicationWith(s)), testing::ExitedWithCode(0), "");
}

// A runaway recursion ends the process with the thread's name on standard error, on the main thread
// and on a thread of our own, instead of a bare "Segmentation fault" or nothing at all.
TEST(StackOverflow, IsReportedWithTheThreadsName) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr const char* kTail = "' has overflowed its stack\nfatal runtime error: stack overflow\n";
    EXPECT_EXIT(
        {
            wvs::reportStackOverflowOnThisThread();
            test_support::descend(0);
        },
        testing::KilledBySignal(SIGSEGV), EndsWith(std::string("\nthread 'main") + kTail));
    EXPECT_EXIT(
        {
            auto worker = wvs::Thread::spawn({.name = "gen-definition", .stackReservation = 256 * 1024},
                                             [] { test_support::descend(0); });
            worker->join();
        },
        testing::KilledBySignal(SIGSEGV), EndsWith(std::string("\nthread 'gen-definition") + kTail));
    // Other faults keep their usual end, without a word about the stack.
    EXPECT_EXIT(
        {
            wvs::reportStackOverflowOnThisThread();
            std::raise(SIGSEGV);
        },
        testing::KilledBySignal(SIGSEGV), Not(HasSubstr("overflowed")));
}

// What the JavaScript engine does when it starts in the process: a fault handler of its own, on
// the faulting thread's stack, that hands faults it does not know to the handler before it.
struct sigaction gBeforeForeign{};
void foreignHandler(int signal, siginfo_t* info, void* context) {
    if (gBeforeForeign.sa_flags & SA_SIGINFO) gBeforeForeign.sa_sigaction(signal, info, context);
}
void installForeignHandler() {
    struct sigaction action{};
    action.sa_sigaction = foreignHandler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &gBeforeForeign);
}

TEST(StackOverflow, IsStillReportedAfterALibraryInstallsItsOwnHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string report = "\nthread 'main' has overflowed its stack\nfatal runtime error: stack overflow\n";
    const struct {
        bool kept;    // ours put back in front
        bool raised;  // a fault that is no overflow
        testing::Matcher<const std::string&> output;
    } rows[] = {
        // The library's handler cannot run on a used-up stack: the process ends without a word.
        {false, false, Not(HasSubstr("overflowed"))},
        {true, false, EndsWith(report)},
        // Handed to the library, back to ours, and ended: no loop between the two.
        {true, true, Not(HasSubstr("overflowed"))},
    };
    for (const auto& row : rows) {
        EXPECT_EXIT(
            {
                wvs::reportStackOverflowOnThisThread();
                installForeignHandler();
                if (row.kept) wvs::keepStackOverflowReport();
                if (row.raised) std::raise(SIGSEGV);
                test_support::descend(0);
            },
            testing::KilledBySignal(SIGSEGV), row.output)
            << "kept " << row.kept << ", raised " << row.raised;
    }
}

}  // namespace
