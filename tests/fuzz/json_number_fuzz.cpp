// How argument errors describe numbers. The input's first eight bytes are a double's bits; the
// whole input is also read as JSON text and as a decimal number, so that both the bit patterns and
// the decimal forms a page can send are covered.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "webview_shell/json_describe.hpp"

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The significant digits of a formatted finite number, without sign, point, exponent or the zeros
// that only place the point.
std::string significantDigits(std::string_view text) {
    std::string digits;
    for (char c : text.substr(0, text.find('e')))
        if (c >= '0' && c <= '9') digits.push_back(c);
    digits.erase(0, digits.find_first_not_of('0'));
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return digits;
}

void checkFormat(double value) {
    const std::string text = wvs::formatShortestDouble(value);
    FUZZ_REQUIRE(text.find_first_of(".e") != std::string::npos || text.find("inf") != std::string::npos ||
                 text == "NaN");
    if (std::isnan(value)) {
        FUZZ_REQUIRE(text == "NaN");
        return;
    }
    if (std::isinf(value)) {
        FUZZ_REQUIRE(text == (value < 0 ? "-inf" : "inf"));
        return;
    }

    // Reads back as the same double, sign of zero included.
    FUZZ_REQUIRE(sameBits(std::strtod(text.c_str(), nullptr), value));
    FUZZ_REQUIRE(text.find('+') == std::string::npos);
    FUZZ_REQUIRE(text.find_first_not_of("-0123456789.e") == std::string::npos);

    // Shortest: one significant digit fewer no longer reads back (printf rounds correctly).
    const std::string digits = significantDigits(text);
    if (digits.size() > 1) {
        char shorter[64];
        std::snprintf(shorter, sizeof shorter, "%.*e", static_cast<int>(digits.size()) - 2, value);
        FUZZ_REQUIRE(!sameBits(std::strtod(shorter, nullptr), value));
    }

    // Positional exactly when the value, written 0.DIGITS x 10^p, has -5 < p <= 16; p is read off
    // the text itself, which has just been shown to be the value.
    if (value != 0) {
        const std::string_view body = std::string_view(text).substr(text.starts_with('-') ? 1 : 0);
        const std::size_t e = body.find('e');
        int p;
        if (e != std::string_view::npos) {
            const std::string_view mantissa = body.substr(0, e), power = body.substr(e + 1);
            FUZZ_REQUIRE(!power.empty() && !power.starts_with("0") && !power.starts_with("-0"));
            FUZZ_REQUIRE(mantissa[0] >= '1' && mantissa[0] <= '9');
            FUZZ_REQUIRE(mantissa.size() == 1 || (mantissa[1] == '.' && mantissa.size() > 2 && !mantissa.ends_with('0')));
            p = std::atoi(std::string(power).c_str()) + 1;
            FUZZ_REQUIRE(!(p > -5 && p <= 16));
        } else {
            const std::size_t point = body.find('.');
            FUZZ_REQUIRE(point != std::string_view::npos && point > 0 && point + 1 < body.size());
            const std::string_view whole = body.substr(0, point), fraction = body.substr(point + 1);
            FUZZ_REQUIRE(whole == "0" || whole[0] != '0');
            p = whole == "0" ? -static_cast<int>(fraction.find_first_not_of('0')) : static_cast<int>(whole.size());
            FUZZ_REQUIRE(p > -5 && p <= 16);
        }
    }

    // A page can send the text back as JSON and it is the same number, described the same way.
    const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    FUZZ_REQUIRE(json.is_number_float() && sameBits(json.get<double>(), value));
    FUZZ_REQUIRE(wvs::describeJsonValue(json) == "floating point `" + text + "`");
}

void checkDescription(const nlohmann::json& value) {
    const std::string text = wvs::describeJsonValue(value);
    if (value.is_number_float()) {
        FUZZ_REQUIRE(text == "floating point `" + wvs::formatShortestDouble(value.get<double>()) + "`");
        checkFormat(value.get<double>());
    } else if (value.is_number_integer()) {
        // Signed and unsigned integers are named by their exact decimal value.
        FUZZ_REQUIRE(text.starts_with("integer `") && text.ends_with("`"));
        const std::string number = text.substr(9, text.size() - 10);
        if (value.is_number_unsigned()) FUZZ_REQUIRE(std::strtoull(number.c_str(), nullptr, 10) == value.get<std::uint64_t>());
        else FUZZ_REQUIRE(std::strtoll(number.c_str(), nullptr, 10) == value.get<std::int64_t>());
        FUZZ_REQUIRE(nlohmann::json::parse(number) == value);
    } else if (value.is_string()) {
        FUZZ_REQUIRE(text == "string " + value.dump());
    } else if (value.is_array()) {
        FUZZ_REQUIRE(text == "sequence");
        for (const auto& item : value) checkDescription(item);
    } else if (value.is_object()) {
        FUZZ_REQUIRE(text == "map");
        for (const auto& item : value) checkDescription(item);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size >= sizeof(double)) {
        double bits;
        std::memcpy(&bits, data, sizeof bits);
        checkFormat(bits);
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkFormat(std::strtod(text.c_str(), nullptr));
    const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!json.is_discarded() && fuzz::depthOf(json) <= 64) checkDescription(json);
    return 0;
}
