/*
 * Words a JSON value for use in messages: scalars with their value, arrays, objects and binary
 * data by kind alone. describeJsonValue chooses by the stored type, passing floating point numbers
 * to formatShortestDouble and strings to jsonText.
 */
#include "webview_shell/json_describe.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace wvs {

std::string formatShortestDouble(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

    // Shortest round-trip digits come from to_chars; only the layout is ours.
    char buffer[64];
    // Scientific form has one digit before the point and an exponent after it, which the steps
    // below rely on. The shortest form of a double fits easily in 64 bytes.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));

    std::string out;
    std::size_t i = 0;
    if (scientific[i] == '-') {
        out.push_back('-');
        ++i;
    }
    const std::size_t e = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(i, e - i))
        if (c != '.') digits.push_back(c);
    const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());

    const int n = static_cast<int>(digits.size());
    const int point = exponent + 1;  // value = 0.DIGITS x 10^point
    // Whole numbers: 1500 arrives as 1.5e+03, so digits are "15" and point is 4; two zeros are
    // added, giving "1500.0". Zero gives "0.0".
    if (point >= n && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(point - n), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        // The point falls inside the digits: 1.25e+01 has digits "125" and point 2, giving "12.5".
        out += digits.substr(0, static_cast<std::size_t>(point));
        out.push_back('.');
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        // Small fractions: 1.5e-04 has point -3, so three zeros go before "15", giving "0.00015".
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        // Everything larger or smaller keeps an exponent: 1e+16 has point 17 and becomes "1e16".
        out.push_back(digits[0]);
        if (n > 1) {
            out.push_back('.');
            out += digits.substr(1);
        }
        out.push_back('e');
        out += std::to_string(point - 1);
    }
    return out;
}

std::string jsonText(const nlohmann::json& value) {
    // Invalid UTF-8 is replaced, where the default handler would throw; -1 keeps the text on one
    // line.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string describeJsonValue(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::null:
        case Type::discarded:
            return "null";
        case Type::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Type::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case Type::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Type::number_float:
            return "floating point `" + formatShortestDouble(value.get<double>()) + "`";
        case Type::string:
            return "string " + jsonText(value);
        case Type::array:
            return "sequence";
        case Type::object:
            return "map";
        case Type::binary:
            return "byte array";
    }
    return "null";
}

}  // namespace wvs
