/*
 * Checks what the user is told when the WebView2 Runtime is absent, and how its absence is
 * recognised, both from given version values and on the running system.
 */
#include <gtest/gtest.h>

#include "win32/engine.hpp"
#include "win32/missing_runtime_dialog.hpp"

namespace {

TEST(MissingRuntimeDialog, ContentIsThreeParagraphsWithTheAddressAsItsOwnLinkText) {
    EXPECT_EQ(wvs::win32::missingRuntimeContent(L"https://example.test/runtime"),
              L"Could not find the WebView2 Runtime.\n\n"
              L"Make sure it is installed or download it from "
              L"<A HREF=\"https://example.test/runtime\">https://example.test/runtime</A>\n\n"
              L"You may have it installed on another user account, but it is not available for this one.");
}

TEST(RuntimeRegistration, OnlyARealVersionCountsAsInstalled) {
    struct Case {
        std::optional<std::wstring> pv;
        bool installed;
    };
    const Case cases[] = {
        {std::nullopt, false},
        {L"", false},
        {L"0.0.0.0", false},
        {L"120.0.2210.91", true},
        {L"1.0.0.0", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wvs::win32::isRuntimeVersionInstalled(c.pv), c.installed) << (c.pv ? "value" : "absent");
}

// Asks the real system, so it holds only where no runtime is installed.
TEST(RuntimeRegistration, WineHasNoRuntime) { EXPECT_FALSE(wvs::win32::isWebView2RuntimeInstalled()); }

}  // namespace
