#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace wvs {

// How an argument error names the value it found: "null", "boolean `true`", "integer `42`",
// "floating point `1.5`", "string \"x\"", "sequence", "map". A number is an integer when it was read
// without fraction or exponent and fits 64 bits, signed or unsigned; nlohmann::json keeps that
// distinction in its number types when it parses text.
// Never throws, whatever bytes a string in the value holds.
std::string describeJsonValue(const nlohmann::json& value);

// Compact JSON text of a value. Strings whose bytes are not valid UTF-8 are written with U+FFFD in
// place of each bad sequence instead of throwing, as a page would receive them anyway.
std::string jsonText(const nlohmann::json& value);

// The shortest decimal text that reads back as the same double, always with a fraction or an
// exponent. With the value written as 0.DIGITS x 10^p: positional when -5 < p <= 16 ("2.0",
// "0.0001", "1000000000000000.0"), otherwise d[.ddd]e[-]x with no "+" or padding ("1e16", "1e-6",
// "1.5e300"). The sign of zero is kept ("-0.0"); non-finite values give "NaN", "inf", "-inf".
std::string formatShortestDouble(double value);

}  // namespace wvs
