/*
 * Checks the rules that decide which addresses may be opened and how paths are grouped before they
 * are revealed. Scope entries are built as values, passed to checkOpenUrl as lists of pointers,
 * and the result is compared either as plain success or as the exact refusal text. The reveal test
 * feeds path strings to groupByParent and checks the groups, their order and the errors. The tests
 * share no state beyond the helpers that build fresh lists.
 */
#include <gtest/gtest.h>

#include "webview_shell/opener_rules.hpp"

namespace {

using wvs::ScopeValue;

// The program's scope: the four address patterns, no program setting.
std::vector<ScopeValue> programScope() {
    return {ScopeValue{{"url", "mailto:*"}}, ScopeValue{{"url", "tel:*"}}, ScopeValue{{"url", "http://*"}},
            ScopeValue{{"url", "https://*"}}};
}

// The result points into the caller's vector and owns nothing, so that vector must outlive the
// pointers and must not grow or be reassigned while they are in use.
std::vector<const ScopeValue*> pointers(const std::vector<ScopeValue>& values) {
    std::vector<const ScopeValue*> out;
    for (const auto& v : values) out.push_back(&v);
    return out;
}

// This is a macro so that it can be joined to the string literal before it at compile time; a
// constant variable could not be pasted that way.
#define kMustEncode ": spaces, quotation marks and control characters must be percent-encoded"

TEST(OpenerScope, ProgramScopeTable) {
    const auto allow = programScope();
    const auto allowed = pointers(allow);
    const struct {
        const char* address;
        std::optional<std::string> with;
        const char* refusal;  // nullptr when the address is opened
    } cases[] = {
        {"https://x", std::nullopt, nullptr},
        {"http://x/a/b", std::nullopt, nullptr},
        {"mailto:", std::nullopt, nullptr},
        {"tel:+1", std::nullopt, nullptr},
        {"https://", std::nullopt, nullptr},
        {"HTTPS://x", std::nullopt, "Not allowed to open url HTTPS://x"},
        {"file:///etc/passwd", std::nullopt, "Not allowed to open url file:///etc/passwd"},
        {"smb://host/share", std::nullopt, "Not allowed to open url smb://host/share"},
        {"javascript:alert(1)", std::nullopt, "Not allowed to open url javascript:alert(1)"},
        {"data:text/html,x", std::nullopt, "Not allowed to open url data:text/html,x"},
        {"\\\\host\\share", std::nullopt, "Not allowed to open url \\\\host\\share"},
        {"https", std::nullopt, "Not allowed to open url https"},
        {" https://x", std::nullopt, "Not allowed to open url  https://x"},
        {"https://x", "firefox", "Not allowed to open url https://x with firefox"},
        {"", std::nullopt, "Not allowed to open url "},
        // In scope, but not a well-formed address: a handler's "%1" must not be broken open.
        {"https://x/a%20b%22c", std::nullopt, nullptr},
        {"https://x/\u00e9", std::nullopt, nullptr},
        {"https://x/a b", std::nullopt, "Not allowed to open url https://x/a b" kMustEncode},
        {"https://x/\" --new-window \"y", std::nullopt, "Not allowed to open url https://x/\" --new-window \"y" kMustEncode},
        {"http://x/\r\nz", std::nullopt, "Not allowed to open url http://x/\r\nz" kMustEncode},
        {"mailto:a@b\t", std::nullopt, "Not allowed to open url mailto:a@b\t" kMustEncode},
        {"tel:1\x7f", std::nullopt, "Not allowed to open url tel:1\x7f" kMustEncode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto result = wvs::checkOpenUrl(allowed, {}, c.address, c.with);
        if (!c.refusal) {
            // The error is read only when the expectation fails, because a successful result holds
            // no error to stream.
            EXPECT_TRUE(result) << result.error();
        } else {
            // Stops the test here if the address was opened, since the next line reads an error
            // that would not exist.
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.refusal);
        }
    }
}

TEST(OpenerScope, DenyComesFirstAndProgramSettingsDecideWith) {
    // The first entry admits only the program "browser" for https addresses, while a setting of
    // true on the second admits whatever program is named for mailto.
    const std::vector<ScopeValue> allow{ScopeValue{{"url", "https://*"}, {"app", "browser"}},
                                        ScopeValue{{"url", "mailto:*"}, {"app", true}}};
    const std::vector<ScopeValue> deny{ScopeValue{{"url", "https://evil.example/*"}}};
    const auto a = pointers(allow), d = pointers(deny);
    EXPECT_TRUE(wvs::checkOpenUrl(a, d, "https://ok.example/", std::string("browser")));
    EXPECT_FALSE(wvs::checkOpenUrl(a, d, "https://ok.example/", std::string("other")));
    EXPECT_TRUE(wvs::checkOpenUrl(a, d, "https://ok.example/", std::nullopt));  // default handler always fine
    EXPECT_TRUE(wvs::checkOpenUrl(a, d, "mailto:a@b", std::string("anything")));
    // The address is in scope and the program is admitted, yet the line break still refuses it.
    // The text names address, then program, then the reason.
    EXPECT_EQ(wvs::checkOpenUrl(a, d, "mailto:a@b\nc", std::string("anything")).error(),
              "Not allowed to open url mailto:a@b\nc with anything" kMustEncode);
    // Deny entries without a program setting match only requests without "with".
    EXPECT_FALSE(wvs::checkOpenUrl(a, d, "https://evil.example/x", std::nullopt));
    // With the setting true, a deny entry also covers requests that name a program. The allow list
    // alone would admit this one, so the refusal shows that deny wins.
    const std::vector<ScopeValue> denyAny{ScopeValue{{"url", "https://evil.example/*"}, {"app", true}}};
    EXPECT_FALSE(wvs::checkOpenUrl(a, pointers(denyAny), "https://evil.example/x", std::string("browser")));
    // Entries that are not address maps match nothing.
    const std::vector<ScopeValue> odd{ScopeValue("https://*"), ScopeValue{{"path", "*"}}, ScopeValue{{"url", 5}}};
    EXPECT_FALSE(wvs::checkOpenUrl(pointers(odd), {}, "https://x", std::nullopt));
}

TEST(OpenerReveal, GroupsByParentInFirstSeenOrder) {
    // Paths are tidied before grouping: "/a/dir/" loses its final slash and so has parent "/a",
    // and "/b/../a/w" becomes "/a/w" and joins that same group instead of starting one under "/b".
    const std::vector<std::string> paths{"/a/x", "/b/y", "/a/z", "/a/dir/", "/c", "/b/../a/w"};
    auto groups = wvs::groupByParent(paths);
    ASSERT_TRUE(groups) << groups.error();
    // Must hold before the groups are indexed below. Six paths give three groups, in the order
    // "/a", "/b" and "/".
    ASSERT_EQ(groups->size(), 3u);
    EXPECT_EQ((*groups)[0].first, "/a");
    EXPECT_EQ((*groups)[0].second, (std::vector<std::filesystem::path>{"/a/x", "/a/z", "/a/dir", "/a/w"}));
    EXPECT_EQ((*groups)[1].first, "/b");
    EXPECT_EQ((*groups)[2].first, "/");
    EXPECT_EQ((*groups)[2].second, (std::vector<std::filesystem::path>{"/c"}));

    // The error repeats the path as it was given, so "//" is reported as "//" and not in a tidied
    // form.
    const std::pair<const char*, const char*> refused[] = {
        {"/", "Path doesn't have a parent: /"},
        {"", "Path doesn't have a parent: "},
        {"//", "Path doesn't have a parent: //"},
        // Relative to whatever the program's current folder happens to be.
        {"b/y", "Path is not a full local path: b/y"},
        {"./y", "Path is not a full local path: ./y"},
        {"../etc/passwd", "Path is not a full local path: ../etc/passwd"},
    };
    for (const auto& [path, error] : refused) {
        const std::vector<std::string> one{path};
        auto failed = wvs::groupByParent(one);
        ASSERT_FALSE(failed) << path;
        EXPECT_EQ(failed.error(), error);
    }
    // One refused path refuses the call: nothing is revealed.
    const std::vector<std::string> mixed{"/a/x", "y"};
    EXPECT_FALSE(wvs::groupByParent(mixed));
}

}  // namespace
