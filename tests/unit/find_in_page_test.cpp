/*
 * Checks the text shown for a search's outcome: one match is singular, and the flag, when set,
 * overrides the count, even 0.
 */
#include <gtest/gtest.h>

#include "webview_shell/find_in_page.hpp"

namespace {

TEST(FindInPage, MatchesText) {
    const struct {
        wvs::FindOutcome outcome;
        const char* text;
    } cases[] = {
        {{0, false}, "No matches"},
        {{1, false}, "1 match"},
        {{2, false}, "2 matches"},
        {{1000, false}, "1000 matches"},
        {{0, true}, "More than 1000 matches"},
    };
    for (const auto& c : cases) EXPECT_EQ(wvs::findMatchesText(c.outcome), c.text);
}

}  // namespace
