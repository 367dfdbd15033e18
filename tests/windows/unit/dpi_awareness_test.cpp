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

namespace {

UINT gAskedDpi = 0;
BOOL WINAPI fakeAdjustForDpi(LPRECT rect, DWORD, BOOL, DWORD, UINT dpi) {
    gAskedDpi = dpi;
    // A frame that grows with the DPI, as the system's does.
    const LONG border = static_cast<LONG>(dpi / 12);
    *rect = RECT{rect->left - border, rect->top - 3 * border, rect->right + border, rect->bottom + border};
    return TRUE;
}
BOOL WINAPI fakeAdjustRefused(LPRECT, DWORD, BOOL, DWORD, UINT) { return FALSE; }

// The frame a window's size limits are computed with is the one of the window's own DPI, which on a
// monitor of another scale than the primary one is not the system's.
TEST(FrameForDpi, IsTheWindowsDpisWhereTheSystemCanSayAndTheSystemsElsewhere) {
    constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
    RECT system{0, 0, 0, 0};
    AdjustWindowRectEx(&system, kStyle, FALSE, 0);
    const RECT at144 = wvs::win32::frameForDpi(kStyle, 0, 144, fakeAdjustForDpi);
    EXPECT_EQ(gAskedDpi, 144u);
    EXPECT_EQ(at144.left, -12);
    EXPECT_EQ(at144.top, -36);
    for (auto adjust : {static_cast<wvs::win32::AdjustForDpi>(nullptr), &fakeAdjustRefused}) {
        const RECT fallback = wvs::win32::frameForDpi(kStyle, 0, 144, adjust);
        EXPECT_TRUE(EqualRect(&fallback, &system)) << (adjust ? "refused" : "absent");
    }
}

}  // namespace
