#include <gtest/gtest.h>

#include <string>

#include "webview_shell/notification_text.hpp"
#include "webview_shell/text.hpp"

namespace {

TEST(Utf8Prefix, NeverCutsACharacter) {
    const struct {
        std::string text;
        std::size_t limit;
        std::string prefix;
    } rows[] = {
        {"hello", 10, "hello"},
        {"hello", 5, "hello"},
        {"hello", 3, "hel"},
        {"hello", 0, ""},
        {"", 3, ""},
        {"a\xC3\xA9", 2, "a"},             // é is two bytes: not split
        {"a\xC3\xA9", 3, "a\xC3\xA9"},
        {"\xE2\x82\xAC\xE2\x82\xAC", 5, "\xE2\x82\xAC"},  // € is three bytes
        {"\xF0\x9F\x98\x80x", 3, ""},      // a four-byte character cut anywhere goes whole
        {"\xF0\x9F\x98\x80x", 4, "\xF0\x9F\x98\x80"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(wvs::utf8Prefix(row.text, row.limit), row.prefix) << row.text << " at " << row.limit;
}

TEST(EscapeMarkup, ShowsTextAsWritten) {
    EXPECT_EQ(wvs::escapeMarkup("Tom & Jerry <b>\"hi\"</b> it's"),
              "Tom &amp; Jerry &lt;b&gt;&quot;hi&quot;&lt;/b&gt; it&#39;s");
    EXPECT_EQ(wvs::escapeMarkup("plain"), "plain");
}

// What a page's notification brings to the desktop is bounded, and shows as the text it is.
TEST(NotificationText, IsBoundedAndEscapedWhereTheServiceReadsMarkup) {
    using wvs::kNotificationBodyBytes;
    using wvs::kNotificationTitleBytes;
    const std::string link = "<a href=\"https://evil.example\">Update</a> & <img src=x>";
    const std::string hugeBody(129u << 20, 'y');
    const struct {
        std::string title, body;
        bool markup;
        std::string summary, shown;
    } rows[] = {
        {"Build finished", "All 12 checks passed", true, "Build finished", "All 12 checks passed"},
        {"Tom & Jerry", link, true, "Tom & Jerry",
         "&lt;a href=&quot;https://evil.example&quot;&gt;Update&lt;/a&gt; &amp; &lt;img src=x&gt;"},
        // A service that reads no markup shows the text as it is.
        {"Tom & Jerry", link, false, "Tom & Jerry", link},
        {std::string(kNotificationTitleBytes + 10, 't'), hugeBody, false, std::string(kNotificationTitleBytes, 't'),
         std::string(kNotificationBodyBytes, 'y')},
        // Cut first, then escaped: the escaped body is bounded too.
        {"x", std::string(kNotificationBodyBytes + 1, '<'), true, "x", [] {
             std::string out;
             for (std::size_t i = 0; i < kNotificationBodyBytes; ++i) out += "&lt;";
             return out;
         }()},
        // A character that the limit would cut goes whole.
        {"x", std::string(kNotificationBodyBytes - 1, 'e') + "\xC3\xA9", false, "x",
         std::string(kNotificationBodyBytes - 1, 'e')},
    };
    for (const auto& row : rows) {
        const auto text = wvs::notificationText(row.title, row.body, row.markup);
        EXPECT_EQ(text.summary, row.summary);
        EXPECT_EQ(text.body, row.shown) << row.body.substr(0, 80);
    }
}

}  // namespace
