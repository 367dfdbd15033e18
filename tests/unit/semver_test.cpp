/*
 * Checks that the version parser prints well-formed text back unchanged and refuses malformed
 * text.
 */
#include <gtest/gtest.h>

#include "webview_shell/semver.hpp"

namespace {

TEST(SemVer, ParsesAndPrintsBack) {
    // The last text holds 2^64 - 1, the largest unsigned 64-bit number; the next one up is among
    // the rejected texts.
    const char* valid[] = {"0.1.0", "1.2.3-alpha.1", "1.0.0+build.5", "1.0.0-rc.1+exp.sha.5114f85",
                           "18446744073709551615.0.0"};
    for (const char* text : valid) {
        auto version = wvs::SemVer::parse(text);
        ASSERT_TRUE(version) << text << ": " << version.error();
        EXPECT_EQ(version->toString(), text);
    }
    auto version = wvs::SemVer::parse("0.1.0");
    EXPECT_EQ(version->major, 0u);
    EXPECT_EQ(version->minor, 1u);
    EXPECT_EQ(version->patch, 0u);
    EXPECT_TRUE(version->preRelease.empty());
    EXPECT_TRUE(version->build.empty());
}

TEST(SemVer, RejectsMalformedText) {
    // Leading zeros fail in the core numbers and in a numeric pre-release part, and surrounding
    // spaces are not trimmed.
    const char* invalid[] = {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+",
                             "1.2.3-a..b", " 1.2.3", "1.2.3 ", "v1.2.3", "18446744073709551616.0.0", "1.2.x"};
    for (const char* text : invalid) EXPECT_FALSE(wvs::SemVer::parse(text)) << text;
}

}  // namespace
