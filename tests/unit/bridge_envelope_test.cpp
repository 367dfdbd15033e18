/*
 * Checks the envelope that carries calls from the page to the program: a request path with command
 * name, key and payload kind, plus a body, goes in, and a JSON answer comes out. Failures are of
 * two sorts. A wrong key marks the request to be dropped without an answer, while a request with
 * the right key but unusable content gets an error text.
 */
#include <gtest/gtest.h>

#include "webview_shell/bridge_envelope.hpp"
#include "webview_shell/local_origin.hpp"

namespace {

// In the form toHex gives a key: 32 lowercase digits for 16 bytes. The letters in it matter,
// because one case below differs only in their case.
const std::string kKey = "00112233445566778899aabbccddeeff";

// A view without a copy, so the text must outlive the call it is passed to.
std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(BridgeEnvelope, ParsesCommandKeyAndPayload) {
    // %3A and %7C stand for ":" and "|", which are decoded in the command name.
    auto json = wvs::parseBridgeRequest("/plugin%3Awindow%7Cinner_size?key=" + kKey + "&kind=json",
                                        bytes(R"({"label":"main"})"), kKey);
    ASSERT_TRUE(json);
    EXPECT_EQ(json->command, "plugin:window|inner_size");
    EXPECT_EQ(std::get<nlohmann::json>(json->arguments), (nlohmann::json{{"label", "main"}}));

    // The query parameters are swapped here, since their order must not matter.
    auto raw = wvs::parseBridgeRequest("/greet?kind=raw&key=" + kKey, bytes("\x01\x02"), kKey);
    ASSERT_TRUE(raw);
    EXPECT_EQ(std::get<wvs::RawBody>(raw->arguments), (wvs::RawBody{1, 2}));

    // Bytes the page sent in the name come through exactly, NUL included.
    auto odd = wvs::parseBridgeRequest("/gr%00eet%C3%A9?key=" + kKey + "&kind=json", bytes("{}"), kKey);
    ASSERT_TRUE(odd);
    // The length of 8 is given because a C string would end at the NUL after "gr".
    EXPECT_EQ(odd->command, std::string("gr\0eet\xC3\xA9", 8));
}

TEST(BridgeEnvelope, WrongOrMissingKeyIsDroppedWithoutAnswer) {
    // In turn: no key, an empty one, a changed last digit, uppercase letters, one digit too many,
    // and a parameter name in the wrong case.
    const std::string cases[] = {
        "/greet?kind=json",
        "/greet?key=&kind=json",
        "/greet?key=00112233445566778899aabbccddeefe&kind=json",
        "/greet?key=00112233445566778899AABBCCDDEEFF&kind=json",
        "/greet?key=" + kKey + "0&kind=json",
        "/greet?KEY=" + kKey + "&kind=json",
    };
    for (const auto& request : cases) {
        auto parsed = wvs::parseBridgeRequest(request, bytes("{}"), kKey);
        ASSERT_FALSE(parsed) << request;
        EXPECT_TRUE(parsed.error().drop) << request;
    }
    // No expected key at all (never set up) drops everything.
    EXPECT_TRUE(wvs::parseBridgeRequest("/greet?key=&kind=json", bytes("{}"), "").error().drop);
}

TEST(BridgeEnvelope, UnusableRequestsAreAnsweredWithAnError) {
    const std::string key = "?key=" + kKey;
    // These brackets are never closed, so the text is malformed too. The expected error names the
    // depth, which means that depth is checked before parsing.
    const std::string deep(wvs::kMaxJsonDepth + 1, '[');
    // Exactly at the limit and properly closed, so it must parse.
    const std::string okDepth = std::string(wvs::kMaxJsonDepth, '[') + std::string(wvs::kMaxJsonDepth, ']');
    // One byte over the limit. Spaces alone are not valid JSON either, but the size is reported
    // first.
    const std::string big(wvs::kMaxBodyBytes + 1, ' ');
    const struct {
        std::string request;
        std::string body;
        const char* error;
    } cases[] = {
        {"/greet" + key + "&kind=json", "{", "malformed JSON arguments"},
        {"/greet" + key + "&kind=json", "", "malformed JSON arguments"},
        // Found by fuzzing: the reader stopped at a NUL and took the text before it as the whole.
        {"/greet" + key + "&kind=json", std::string("{}\0[[[", 6), "malformed JSON arguments"},
        {"/greet" + key + "&kind=json", std::string("{\"name\":\"a\"}\0", 13), "malformed JSON arguments"},
        {"/greet" + key + "&kind=json", deep, "JSON nested deeper than 128 levels"},
        {"/greet" + key + "&kind=json", big, "request body exceeds 8388608 bytes"},
        {"/greet" + key + "&kind=xml", "{}", "unknown payload kind"},
        {"/" + key + "&kind=json", "{}", "missing command name"},
        {"/gr%zzeet" + key + "&kind=json", "{}", "malformed command name"},
        {"/greet%4" + key + "&kind=json", "{}", "malformed command name"},
        {"/" + std::string(wvs::kMaxCommandBytes + 1, 'a') + key + "&kind=json", "{}", "command name too long"},
    };
    for (const auto& c : cases) {
        auto parsed = wvs::parseBridgeRequest(c.request, bytes(c.body), kKey);
        ASSERT_FALSE(parsed) << c.error;
        // The key was right, so the page must get an answer.
        EXPECT_FALSE(parsed.error().drop);
        EXPECT_EQ(parsed.error().error, c.error);
    }
    EXPECT_TRUE(wvs::parseBridgeRequest("/greet" + key + "&kind=json", bytes(okDepth), kKey));
    // Brackets inside strings do not count as nesting.
    EXPECT_EQ(wvs::jsonNestingDepth(R"({"a":"[[[[\"[[["})", 10), 1u);
}

TEST(BridgeEnvelope, AnswersAndOrigins) {
    EXPECT_EQ(wvs::encodeAnswer({true, "Hello"}), R"({"ok":"Hello"})");
    EXPECT_EQ(wvs::encodeAnswer({false, "Command x not found"}), R"({"err":"Command x not found"})");
    EXPECT_EQ(wvs::encodeAnswer({true, nullptr}), R"({"ok":null})");
    // By default the JSON library throws when it writes a string that is not UTF-8. The lone byte
    // FF has to come out as U+FFFD instead.
    EXPECT_EQ(wvs::encodeAnswer({true, std::string("\xff")}), "{\"ok\":\"\xEF\xBF\xBD\"}");
}

TEST(BridgeEnvelope, KeysAreDrawnFreshAndPrintedAsHex) {
    const wvs::BridgeKey a = wvs::drawBridgeKey(), b = wvs::drawBridgeKey();
    EXPECT_NE(a, b);
    EXPECT_EQ(wvs::toHex(a).size(), 32u);
    // The bytes not listed are zero. 0x0f must print as "0f", because a dropped leading zero would
    // shift every digit after it.
    EXPECT_EQ(wvs::toHex(wvs::BridgeKey{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff000000000000000000000000");
}

}  // namespace
