/*
 * Runs applyDpiAwareness on simulated systems that have or lack each DPI function, a null pointer
 * in DpiFunctions marking one that is absent. The fakes log their calls in gCalls, and the context
 * fake takes its answers from gContextResult. Each row checks both the result and the exact order
 * of calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32/dpi_awareness.hpp"

namespace {

using wvs::win32::DpiAwareness;
using wvs::win32::DpiFunctions;

std::vector<std::string> gCalls;
BOOL gContextResult[2];  // answers to the first and the second context call

BOOL WINAPI fakeSetContext(DPI_AWARENESS_CONTEXT context) {
    const bool v2 = context == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2;
    gCalls.push_back(v2 ? "context:v2" : context == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE ? "context:v1" : "context:?");
    // The call is already logged here, so size 1 means the first: in "v2 refused, v1 accepted"
    // size 1 answers FALSE and size 2 TRUE.
    return gContextResult[gCalls.size() == 1 ? 0 : 1];
}
HRESULT WINAPI fakeSetAwareness(int value) {
    // Logging the value lets a row check the argument too.
    gCalls.push_back("shcore:" + std::to_string(value));
    return S_OK;
}
BOOL WINAPI fakeSetAware() {
    gCalls.push_back("aware");
    return TRUE;
}

TEST(DpiAwareness, UsesTheNewestFunctionPresentAndNeverFallsPastARefusedContext) {
    struct Case {
        const char* name;
        bool context, shcore, aware;
        BOOL firstContext, secondContext;
        DpiAwareness expected;
        std::vector<std::string> calls;
    };
    // With both contexts refused, the older functions are present but must stay uncalled.
    const Case cases[] = {
        {"v2 accepted", true, true, true, TRUE, TRUE, DpiAwareness::PerMonitorV2, {"context:v2"}},
        {"v2 refused, v1 accepted", true, true, true, FALSE, TRUE, DpiAwareness::PerMonitor, {"context:v2", "context:v1"}},
        {"both contexts refused", true, true, true, FALSE, FALSE, DpiAwareness::ContextRefused, {"context:v2", "context:v1"}},
        {"no context function", false, true, true, TRUE, TRUE, DpiAwareness::ShcorePerMonitor, {"shcore:2"}},
        {"only the oldest", false, false, true, TRUE, TRUE, DpiAwareness::SystemAware, {"aware"}},
        {"nothing", false, false, false, TRUE, TRUE, DpiAwareness::Unchanged, {}},
    };
    for (const Case& c : cases) {
        // Leftover entries would also make fakeSetContext give its second answer first.
        gCalls.clear();
        gContextResult[0] = c.firstContext;
        gContextResult[1] = c.secondContext;
        DpiFunctions functions{
            .setProcessDpiAwarenessContext = c.context ? fakeSetContext : nullptr,
            .setProcessDpiAwareness = c.shcore ? fakeSetAwareness : nullptr,
            .setProcessDPIAware = c.aware ? fakeSetAware : nullptr,
        };
        EXPECT_EQ(wvs::win32::applyDpiAwareness(functions), c.expected) << c.name;
        EXPECT_EQ(gCalls, c.calls) << c.name;
    }
}

}  // namespace
