#include <gtest/gtest.h>

#include <string>

#include "webview_shell/glob.hpp"

namespace {

TEST(Glob, MatchesWholeTextCaseSensitively) {
    const struct {
        const char* pattern;
        std::string text;
        bool matches;
    } rows[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"main", "mai", false},
        {"main", "", false},
        {"", "", true},
        {"", "a", false},
        // "*" takes any run, "/" and the empty run included
        {"*", "", true},
        {"*", "a/b/c", true},
        {"**", "a/b", true},
        {"mailto:*", "mailto:", true},
        {"https://*", "https://example.com/a?b#c", true},
        {"https://*", "http://example.com", false},
        {"https://*", "HTTPS://example.com", false},
        {"a*b*c", "abc", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "acb", false},
        {"*ab", "aab", true},
        {"*a*", "bbb", false},
        {"main*", "main-2", true},
        // "?" is exactly one character, a multi-byte UTF-8 character counting as one
        {"?", "x", true},
        {"?", "", false},
        {"?", "xy", false},
        {"?", "\xC3\xA9", true},
        {"??", "\xC3\xA9", false},
        {"caf?", "caf\xC3\xA9", true},
        // a byte outside a well-formed sequence stands alone
        {"?", "\xFF", true},
        {"\xC3?", "\xC3(", true},
        {"?", "\xC0\xAF", false},
        // lone bytes that an escape keeps apart do not join into one character (caught by the
        // glob fuzz target's reference matcher)
        {"\xC3\\\xA9", "\xC3\xA9", false},
        {"\\\xC3\\\xA9", "\xC3\xA9", false},
        // a star never stops inside a character
        {"*\xA9", "\xC3\xA9", false},
        // classes
        {"[abc]x", "bx", true},
        {"[abc]x", "dx", false},
        {"[a-z]", "m", true},
        {"[a-z]", "M", false},
        {"[!a-z]", "M", true},
        {"[!a-z]", "m", false},
        {"[!a-z]", "", false},
        {"[]]", "]", true},
        {"[!]]", "a", true},
        {"[a-]", "-", true},
        {"[-a]", "-", true},
        {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},
        {"[\xC3\xA0-\xC3\xBF]", "e", false},
        // escapes
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"a\\?", "a?", true},
        {"a\\?", "ab", false},
        {"[\\]x]", "x", true},
        {"a\\\\b", "a\\b", true},
        {"a\\b", "ab", true},
        {"a\\b", "a\\b", false},
    };
    for (const auto& row : rows) {
        auto glob = wvs::Glob::parse(row.pattern);
        ASSERT_TRUE(glob.has_value()) << row.pattern << ": " << glob.error();
        EXPECT_EQ(glob->matches(row.text), row.matches) << "pattern '" << row.pattern << "' text '" << row.text << "'";
        EXPECT_EQ(glob->pattern(), row.pattern);
    }
}

TEST(Glob, RejectsMalformedPatterns) {
    for (const char* pattern : {"[abc", "[z-a]", "abc\\", "[!", "[]", "[a\\", "x[a-\\"}) {
        auto glob = wvs::Glob::parse(pattern);
        ASSERT_FALSE(glob.has_value()) << pattern;
        EXPECT_NE(glob.error().find(pattern), std::string::npos) << glob.error();
    }
}

// A backtracking matcher takes exponential time here; ours is bounded by text x pattern.
TEST(Glob, ManyStarsOnLongTextStayCheap) {
    std::string pattern;
    for (int i = 0; i < 30; ++i) pattern += "a*";
    const std::string text(20000, 'a');
    auto glob = wvs::Glob::parse(pattern + "b");
    ASSERT_TRUE(glob.has_value());
    EXPECT_FALSE(glob->matches(text));
    EXPECT_TRUE(glob->matches(text + "b"));
}

}  // namespace
