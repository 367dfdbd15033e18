// The bridge's web-message transport: what a page posts, what becomes a call, what is dropped
// without an answer and what is answered with an error.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "webview_shell/web_message.hpp"

namespace {

using nlohmann::json;

// The "key in upper case" row below writes these same digits out by hand. Change both together, or
// that row is refused for being a different key and no longer tests letter case.
const std::string kKey = "00112233445566778899aabbccddeeff";

std::string message(const json& fields) { return fields.dump(); }

// The body is a json value, so a case can pass something other than text. The default "{}" is a
// string of two characters, not an object: arguments travel as text inside the message and are
// parsed a second time.
json call(std::string url, json body = "{}", json id = 7) {
    return json{{"id", std::move(id)}, {"url", std::move(url)}, {"body", std::move(body)}};
}

// The command goes in unencoded, so callers escape it themselves, and a test can pass a broken
// escape such as "gr%zzeet".
std::string url(std::string_view command, std::string_view kind = "json", std::string_view key = kKey) {
    return "/" + std::string(command) + "?key=" + std::string(key) + "&kind=" + std::string(kind);
}

TEST(WebMessage, AJsonCallCarriesItsNumberCommandAndArguments) {
    auto parsed = wvs::parseWebMessage(message(call(url("plugin%3Awindow%7Ctitle"), R"({"label":"main"})", 42)), kKey);
    ASSERT_TRUE(parsed) << parsed.error().error;
    EXPECT_EQ(parsed->id, 42u);
    // %3A decodes to a colon and %7C to a vertical bar.
    EXPECT_EQ(parsed->envelope.command, "plugin:window|title");
    EXPECT_EQ(std::get<json>(parsed->envelope.arguments), json({{"label", "main"}}));
}

TEST(WebMessage, ARawCallCarriesTheDecodedBytes) {
    auto parsed = wvs::parseWebMessage(message(call(url("upload", "raw"), "AP8Q")), kKey);
    ASSERT_TRUE(parsed) << parsed.error().error;
    // "AP8Q" holds the digits 0, 15, 60 and 16; their 24 bits regroup into 00, FF and 10.
    EXPECT_EQ(std::get<wvs::RawBody>(parsed->envelope.arguments), (wvs::RawBody{0x00, 0xFF, 0x10}));
    // The first "kind" decides, as for the fetch transport.
    auto json = wvs::parseWebMessage(message(call(url("greet") + "&kind=raw", R"({"name":"x"})")), kKey);
    ASSERT_TRUE(json) << json.error().error;
    // The local named json hides the alias, so the type is written in full. A brace is no base64
    // digit, so this body could not have passed as raw.
    EXPECT_TRUE(std::holds_alternative<nlohmann::json>(json->envelope.arguments));
}

TEST(WebMessage, WhatCannotBeTrustedIsDroppedWithoutAnAnswer) {
    // As long as kKey, so this row fails on content; the row after it covers a differing length.
    const std::string wrongKey(32, 'f');
    // Some rows sit on an edge. 1 << 53 is one above the largest integer JavaScript holds safely,
    // 9007199254740991. The oversized body alone fills the limit, so the fields around it push the
    // message over. The NUL is built with std::string(1, '\0') because appending a literal would
    // stop at it. An object as body drops the whole message, whereas a plain number there is
    // answered with an error in the next test.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"wrong key", message(call(url("greet", "json", wrongKey)))},
        {"key of another length", message(call(url("greet", "json", kKey.substr(1))))},
        {"no key", message(call("/greet?kind=json"))},
        {"key in upper case", message(call("/greet?key=00112233445566778899AABBCCDDEEFF&kind=json"))},
        {"no call number", message(json{{"url", url("greet")}, {"body", "{}"}})},
        {"call number zero", message(call(url("greet"), "{}", 0))},
        {"negative call number", message(call(url("greet"), "{}", -1))},
        {"call number past JavaScript's integers", message(call(url("greet"), "{}", std::uint64_t{1} << 53))},
        {"call number as text", message(call(url("greet"), "{}", "7"))},
        {"fractional call number", message(call(url("greet"), "{}", 7.5))},
        {"no address", message(json{{"id", 7}, {"body", "{}"}})},
        {"address not text", message(json{{"id", 7}, {"url", 5}, {"body", "{}"}})},
        {"not JSON", "greet"},
        {"empty", ""},
        {"an array", "[7, \"/greet\", \"{}\"]"},
        {"a string", "\"" + url("greet") + "\""},
        {"nested object", message(json{{"id", 7}, {"url", url("greet")}, {"body", json::object()}})},
        {"raw NUL after the object", message(call(url("greet"))) + std::string(1, '\0') + "{}"},
        {"trailing garbage", message(call(url("greet"))) + "x"},
        {"over the size limit", message(call(url("upload", "raw"), std::string(wvs::kMaxWebMessageBytes, 'A')))},
    };
    for (const auto& c : cases) {
        auto parsed = wvs::parseWebMessage(c.text, kKey);
        // ASSERT leaves the test at the first case that parses, since there is then no error to
        // read below.
        ASSERT_FALSE(parsed) << c.name;
        EXPECT_TRUE(parsed.error().drop) << c.name;
    }
    // Without an expected key nothing is ever accepted.
    auto unkeyed = wvs::parseWebMessage(message(call("/greet?key=&kind=json")), "");
    ASSERT_FALSE(unkeyed);
    EXPECT_TRUE(unkeyed.error().drop);
}

// Here the key and the call number are both good, so the page can be told which call failed. The
// number is 9 rather than the default 7 of call(), which shows that it was read from the message.
// The nested arrays go 129 deep, one past the 128 named in the error.
TEST(WebMessage, AKeyHolderWithAnUnusableRequestGetsAnErrorForItsCall) {
    const struct {
        const char* name;
        std::string text;
        std::string error;
    } cases[] = {
        {"no body", message(json{{"id", 9}, {"url", url("greet")}}), "the message has no body text"},
        {"body not text", message(json{{"id", 9}, {"url", url("greet")}, {"body", 5}}), "the message has no body text"},
        {"raw body not base64", message(call(url("upload", "raw"), "not base64!", 9)), "the raw body is not base64"},
        {"malformed arguments", message(call(url("greet"), "{\"name\":", 9)), "malformed JSON arguments"},
        {"arguments too deep", message(call(url("greet"), std::string(129, '[') + std::string(129, ']'), 9)),
         "JSON nested deeper than 128 levels"},
        {"unknown kind", message(call(url("greet", "xml"), "{}", 9)), "unknown payload kind"},
        {"no command", message(call("/?key=" + kKey + "&kind=json", "{}", 9)), "missing command name"},
        {"malformed command escape", message(call(url("gr%zzeet"), "{}", 9)), "malformed command name"},
        {"command too long", message(call(url(std::string(1025, 'c')), "{}", 9)), "command name too long"},
    };
    for (const auto& c : cases) {
        auto parsed = wvs::parseWebMessage(c.text, kKey);
        ASSERT_FALSE(parsed) << c.name;
        EXPECT_FALSE(parsed.error().drop) << c.name;
        EXPECT_EQ(parsed.error().id, 9u) << c.name;
        // The texts are compared whole, so rewording an error in the parser means changing its row
        // here too.
        EXPECT_EQ(parsed.error().error, c.error) << c.name;
    }
}

TEST(WebMessage, AnswersCarryTheCallNumber) {
    // The flag picks the field: true puts the value under "ok", false puts it under "err". Parsing
    // the answer before comparing keeps key order and spacing out of the test.
    EXPECT_EQ(json::parse(wvs::encodeWebMessageAnswer(3, {true, json{{"w", 1280}}})), json({{"id", 3}, {"ok", {{"w", 1280}}}}));
    EXPECT_EQ(json::parse(wvs::encodeWebMessageAnswer(4, {false, "Command greet not allowed by ACL"})),
              json({{"id", 4}, {"err", "Command greet not allowed by ACL"}}));
    // A null result still writes the "ok" field, so success without a value differs from an answer
    // lacking the field.
    EXPECT_EQ(json::parse(wvs::encodeWebMessageAnswer(5, {true, nullptr})), json({{"id", 5}, {"ok", nullptr}}));
    // Text that is not UTF-8 is replaced, not allowed to break the answer.
    EXPECT_EQ(json::parse(wvs::encodeWebMessageAnswer(6, {true, std::string("a\xFFz")})),
              json({{"id", 6}, {"ok", "a\xEF\xBF\xBDz"}}));
}

// An empty optional means refused, while empty text is accepted and gives zero bytes. Leftover
// bits must be zero: in "AB==" the digits are 000000 and 000001, the first eight bits make the
// byte 0, and the remaining 0001 gets it refused. "AAE=" passes because its last two bits are 00;
// "AAF=" ends in 01.
TEST(Base64, DecodesStandardPaddedTextOnly) {
    const struct {
        const char* text;
        std::optional<std::vector<std::uint8_t>> bytes;
    } cases[] = {
        {"", std::vector<std::uint8_t>{}},
        {"AA==", std::vector<std::uint8_t>{0}},
        {"AAE=", std::vector<std::uint8_t>{0, 1}},
        {"AAEC", std::vector<std::uint8_t>{0, 1, 2}},
        {"+/+/", std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}},
        {"aGVsbG8=", std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}},
        {"AA", std::nullopt},        // padding missing
        {"AAA", std::nullopt},
        {"A===", std::nullopt},      // one digit cannot make a byte
        {"AB==", std::nullopt},      // bits left over under the padding
        {"AAF=", std::nullopt},
        {"AA=A", std::nullopt},      // padding inside
        {"AA==AAAA", std::nullopt},  // padding before the end
        {"-_-_", std::nullopt},      // the address-safe alphabet is not this one
        {"AA A", std::nullopt},
        {"AA\nA", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(wvs::decodeBase64(c.text), c.bytes) << c.text;
}

}  // namespace
