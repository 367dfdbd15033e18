#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wvs {

// Text and address utilities: UTF-8, markup escapes, percent-escapes and query strings. Each is
// written once here; patterns of "*" and the other wildcards are Glob's (glob.hpp).

// ---- UTF-8 ----------------------------------------------------------------------------------------

// The character at the start of a non-empty text. Overlong forms, surrogates and values past
// U+10FFFF are ill-formed: for them `valid` is false, `codePoint` is the first byte, and `length` is
// the maximal subpart of a well-formed sequence that the text starts with (at least 1), the part
// that one U+FFFD replaces.
struct Utf8Char {
    char32_t codePoint = 0;
    std::size_t length = 1;
    bool valid = true;
};
Utf8Char decodeUtf8(std::string_view text);

// Appends the UTF-8 form of a code point (at most U+10FFFF, not a surrogate).
void appendUtf8(std::string& out, char32_t codePoint);

// `text` with every maximal ill-formed subpart replaced by U+FFFD.
std::string replaceInvalidUtf8(std::string_view text);

// The longest start of `text` of at most `maxBytes` bytes that ends on a character boundary of
// UTF-8 (a multi-byte sequence is never cut in two).
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);

// ---- markup ---------------------------------------------------------------------------------------

// `text` made safe to place in HTML or in the markup of a desktop notification: &, <, >, " and '
// become character references, so that it shows as the text it is.
std::string escapeMarkup(std::string_view text);

// ---- addresses ------------------------------------------------------------------------------------

// How percent-decoding takes what is not a well-formed escape.
enum class PercentDecoding {
    // A "%" without two hex digits after it fails the whole text; the bytes are as decoded, UTF-8
    // or not. For names that must arrive exactly as sent (a bridge command).
    Strict,
    // Such a "%" stays as it is, and what is not UTF-8 becomes U+FFFD (replaceInvalidUtf8): never
    // fails. For paths that are looked up, where any request gets an answer.
    Lossy,
};
std::optional<std::string> percentDecode(std::string_view text, PercentDecoding decoding);

// The query of a path and query ("/a?x=1" gives "x=1"); empty without "?".
std::string_view queryOf(std::string_view pathAndQuery);

// The value of the first "name=value" pair of a query ("a=1&b=2") with this name, as written (not
// decoded); empty when there is none. A pair without "=" names nothing.
std::string_view queryValue(std::string_view query, std::string_view name);

}  // namespace wvs
