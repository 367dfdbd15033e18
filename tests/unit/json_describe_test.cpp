#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "webview_shell/json_describe.hpp"

namespace {

// The text as nlohmann::json reads it from a page decides integer against floating point.
TEST(JsonDescribe, ValuesParsedFromText) {
    const struct {
        const char* json;
        const char* description;
    } rows[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"42", "integer `42`"},
        {"-7", "integer `-7`"},
        {"0", "integer `0`"},
        {"-9223372036854775808", "integer `-9223372036854775808`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"18446744073709551616", "floating point `1.8446744073709552e19`"},
        {"-9223372036854775809", "floating point `-9.223372036854776e18`"},
        {"1.5", "floating point `1.5`"},
        {"2.0", "floating point `2.0`"},
        {"1e2", "floating point `100.0`"},
        {"1E2", "floating point `100.0`"},
        {"1e21", "floating point `1e21`"},
        {"-0.0", "floating point `-0.0`"},
        {"0.1", "floating point `0.1`"},
        {"\"x\\\"y\"", "string \"x\\\"y\""},
        {"[]", "sequence"},
        {"[1, 2]", "sequence"},
        {"{}", "map"},
        {"{\"a\": 1}", "map"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(wvs::describeJsonValue(nlohmann::json::parse(row.json)), row.description) << row.json;
}

// A page can hand over strings whose bytes are not UTF-8 (a raw body read leniently, a value built
// natively); describing them must not throw, or the process ends in the middle of a call.
TEST(JsonDescribe, StringsOfAnyBytes) {
    const struct {
        std::string bytes;
        const char* description;
    } rows[] = {
        {"\xff", "string \"\xEF\xBF\xBD\""},
        {"a\xc3", "string \"a\xEF\xBF\xBD\""},
        {std::string("\0\x80z", 3), "string \"\\u0000\xEF\xBF\xBDz\""},
        {"\xc3\xa9", "string \"\xC3\xA9\""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(wvs::describeJsonValue(nlohmann::json(row.bytes)), row.description);
        EXPECT_EQ(wvs::jsonText(nlohmann::json::array({row.bytes})), "[" + std::string(row.description).substr(7) + "]");
    }
}

TEST(JsonDescribe, ShortestDoubleLayout) {
    const struct {
        double value;
        const char* text;
    } rows[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {2.0, "2.0"},
        {-2.5, "-2.5"},
        {123.456, "123.456"},
        {0.1 + 0.2, "0.30000000000000004"},
        // positional while the point sits within (-5, 16] of the first digit
        {1e15, "1000000000000000.0"},
        {1234567890123456.0, "1234567890123456.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {1e21, "1e21"},
        {1.5e300, "1.5e300"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000012, "0.000012"},
        {1e-6, "1e-6"},
        {1e-7, "1e-7"},
        {-1.25e-7, "-1.25e-7"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::nan(""), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& row : rows) EXPECT_EQ(wvs::formatShortestDouble(row.value), row.text) << row.text;
}

// Whatever the layout, the text reads back as the same double and never looks like an integer.
TEST(JsonDescribe, ShortestDoubleRoundTrips) {
    for (double value : {3.141592653589793, 1e-5, 9.999999999999999e15, 1e16 + 2, 5e-324, 2.2250738585072014e-308,
                         123456789.0, 0.1, 1e22, 4.35e-6}) {
        const std::string text = wvs::formatShortestDouble(value);
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, value) << text;
        EXPECT_NE(text.find_first_of(".e"), std::string::npos) << text;
    }
}

}  // namespace
