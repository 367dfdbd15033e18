#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "webview_shell/notification_text.hpp"
#include "webview_shell/text.hpp"

namespace {

// One decoder for every reader of UTF-8: what is a character, and how much of an ill-formed
// sequence one replacement stands for.
TEST(Utf8, DecodesCharactersAndMeasuresIllFormedSubparts) {
    const struct {
        std::string text;
        char32_t codePoint;
        std::size_t length;
        bool valid;
    } rows[] = {
        {"a", U'a', 1, true},
        {std::string(1, '\0'), 0, 1, true},
        {"\xC3\xA9x", U'\u00E9', 2, true},
        {"\xE2\x82\xAC", U'\u20AC', 3, true},
        {"\xF0\x9F\x98\x80", U'\U0001F600', 4, true},
        {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, true},
        {"\x80", 0x80, 1, false},              // a continuation byte alone
        {"\xC0\x80", 0xC0, 1, false},          // overlong lead bytes never start a character
        {"\xF5\x80", 0xF5, 1, false},
        {"\xE0\x9F\x80", 0xE0, 1, false},      // overlong: the second byte is out of range
        {"\xED\xA0\x80", 0xED, 1, false},      // a surrogate
        {"\xF4\x90\x80\x80", 0xF4, 1, false},  // past U+10FFFF
        {"\xE2\x82", 0xE2, 2, false},          // cut short: the subpart is what there is
        {"\xE2\x82x", 0xE2, 2, false},
        {"\xF0\x9F\x98", 0xF0, 3, false},
    };
    for (const auto& row : rows) {
        const wvs::Utf8Char c = wvs::decodeUtf8(row.text);
        EXPECT_EQ(c.valid, row.valid) << row.text;
        EXPECT_EQ(c.codePoint, row.codePoint) << row.text;
        EXPECT_EQ(c.length, row.length) << row.text;
        if (row.valid) {
            std::string encoded;
            wvs::appendUtf8(encoded, c.codePoint);
            EXPECT_EQ(encoded, row.text.substr(0, row.length));
        }
    }
}

// The two strictnesses differ in what they do with what is not a well-formed escape, and lossy
// decoding alone replaces what is not UTF-8.
TEST(PercentDecoding, StrictFailsWhereLossyKeepsOrReplaces) {
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        std::string in;
        std::optional<std::string> strict;
        std::string lossy;
    } rows[] = {
        {"%41%2f%2E", "A/.", "A/."},
        {"", "", ""},
        {"%", std::nullopt, "%"},
        {"%4", std::nullopt, "%4"},
        {"a%", std::nullopt, "a%"},
        {"%zz%4g", std::nullopt, "%zz%4g"},
        {"%00", std::string(1, '\0'), std::string(1, '\0')},
        {"%e2%82%ac", "\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"%F0%9F%98%80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xE2\x82\xAC", "\xE2\x82\xAC", "\xE2\x82\xAC"},  // raw UTF-8 stays
        {"a%ffb", "a\xFF" "b", "a" + fffd + "b"},
        {"%e2%82", "\xE2\x82", fffd},                   // a cut sequence: one replacement
        {"%e2%82x", "\xE2\x82x", fffd + "x"},
        {"%c0%80", "\xC0\x80", fffd + fffd},             // overlong lead byte
        {"%ed%a0%80", "\xED\xA0\x80", fffd + fffd + fffd},  // surrogate
        {"%f4%90%80%80", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"%80", "\x80", fffd},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(wvs::percentDecode(row.in, wvs::PercentDecoding::Strict), row.strict) << row.in;
        EXPECT_EQ(wvs::percentDecode(row.in, wvs::PercentDecoding::Lossy), row.lossy) << row.in;
    }
}

TEST(QueryValue, TheFirstPairOfTheNameDecides) {
    const struct {
        const char* pathAndQuery;
        const char* name;
        const char* value;
    } rows[] = {
        {"/greet?key=abc&kind=json", "kind", "json"},
        {"/greet?kind=raw&kind=json", "kind", "raw"},
        {"/greet?kind&kind=raw", "kind", "raw"},   // a pair without "=" names nothing
        {"/greet?kinds=raw&kind=json", "kind", "json"},
        {"/greet?kind=a=b", "kind", "a=b"},
        {"/greet?kind=", "kind", ""},
        {"/greet", "kind", ""},
        {"/greet?key=abc", "kind", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(wvs::queryValue(wvs::queryOf(row.pathAndQuery), row.name), row.value) << row.pathAndQuery;
}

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
