/*
 * Checks threads as the system sees them: stack size, name, failure to start, and the report when
 * a stack runs out. A spawned thread records what it observes about itself, and the test reads
 * that after joining it. The overflow tests end a child process, whose exit code and stderr are
 * then compared.
 */
#include "win32/win32.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "webview_shell/fatal.hpp"
#include "webview_shell/thread.hpp"
#include "win32/win32_util.hpp"

namespace {

struct Observed {
    ULONG_PTR reservation = 0;
    std::string description;
    std::string reportName;
};

// The thread writes into seen by reference, so it has to be joined before seen is read or
// returned.
Observed observeOnThread(std::size_t reservation, std::string name) {
    Observed seen;
    auto thread = wvs::Thread::spawn({.name = std::move(name), .stackReservation = reservation}, [&] {
        ULONG_PTR low = 0, high = 0;
        GetCurrentThreadStackLimits(&low, &high);
        // The limits span the whole reserved range, not just the part committed so far.
        seen.reservation = high - low;
        using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
        // Looked up at run time because older Windows versions lack the function; the description
        // then stays empty.
        if (auto get = wvs::win32::lookUp<GetThreadDescriptionFn>(L"kernel32.dll", "GetThreadDescription")) {
            PWSTR text = nullptr;
            if (SUCCEEDED(get(GetCurrentThread(), &text)) && text) {
                seen.description = wvs::win32::narrow(text);
                // The system allocates the text and leaves freeing it to the caller.
                LocalFree(text);
            }
        }
        seen.reportName = wvs::currentThreadName();
    });
    EXPECT_TRUE(thread.has_value()) << thread.error();
    if (thread) thread->join();
    return seen;
}

TEST(Win32Thread, ReservesExactlyTheRequestedStackAndCarriesItsName) {
    // 8 MiB and 1 MiB: a size that was ignored in favour of a default could not match both.
    for (std::size_t reservation : {std::size_t{8} << 20, std::size_t{1} << 20}) {
        const Observed seen = observeOnThread(reservation, "gen-definition");
        EXPECT_EQ(seen.reservation, reservation);
        EXPECT_EQ(seen.description, "gen-definition");
        EXPECT_EQ(seen.reportName, "gen-definition");
    }
}

TEST(Win32Thread, AnImpossibleReservationIsAnErrorWithTheSystemText) {
    // 2^46 bytes are 64 TiB, more than the system will reserve for a stack, so spawn returns an
    // error and the empty body never runs.
    auto thread = wvs::Thread::spawn({.name = "huge", .stackReservation = std::size_t{1} << 46}, [] {});
    ASSERT_FALSE(thread.has_value());
    EXPECT_THAT(thread.error(), testing::MatchesRegex(".+ \\(os error \\d+\\)"));
}

// Recursion without end, which the compiler can neither prove endless nor turn into a loop.
volatile bool gBottomReached = false;
// The volatile array keeps at least 512 bytes in use per call, the volatile flag leaves a possible
// way out, and the addition after the call prevents a tail call.
[[gnu::noinline]] int descend(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (gBottomReached) return frame[0];
    return descend(depth + 1) + frame[0];
}

// The code arrives as an int, in which 0xC00000FD is negative, so it is made unsigned before
// comparing.
bool endedByStackOverflow(int code) { return static_cast<DWORD>(code) == EXCEPTION_STACK_OVERFLOW; }

// A runaway recursion ends the process as before, but says first on which thread it happened.
TEST(Win32Thread, AStackOverflowIsReportedWithTheThreadsName) {
    // This style starts the test program anew for the child instead of relying on the state of a
    // process with threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            wvs::reportStackOverflowOnThisThread();
            descend(0);
        },
        endedByStackOverflow, "\r?\nthread 'main' has overflowed its stack\r?\nfatal runtime error: stack overflow");
    // The worker makes no reporting call of its own, so spawn has to arrange it. With 256 KiB and
    // over 512 bytes a call, the stack ends within 512 calls.
    EXPECT_EXIT(
        {
            auto worker = wvs::Thread::spawn({.name = "gen-definition", .stackReservation = 256 * 1024}, [] { descend(0); });
            worker->join();
        },
        endedByStackOverflow, "\r?\nthread 'gen-definition' has overflowed its stack\r?\n");
}

TEST(Win32Thread, TheMainThreadIsNamedMain) {
    EXPECT_TRUE(wvs::isMainThread());
    EXPECT_EQ(wvs::currentThreadName(), "main");
}

}  // namespace
