/*
 * Text helpers for UTF-8, markup, percent-escapes and query strings. decodeUtf8() is the base:
 * replaceInvalidUtf8() steps through text with it, and lossy percent-decoding ends in that repair.
 * Functions that return a string_view point into the caller's text, which must outlive the result.
 */
#include "webview_shell/text.hpp"

namespace wvs {
namespace {

// The value of one hexadecimal digit of a percent-escape, or -1 for any other character.
int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Decodes the first character; text must not be empty. For a malformed sequence, length is the
// number of bytes to skip: E2 82 41 gives 2, so the 41 is then read as a character of its own.
Utf8Char decodeUtf8(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1, true};

    std::size_t length;
    char32_t value;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        // A stray continuation byte, or a lead byte that no valid character starts with.
        return {lead, 1, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        const bool inRange = i < text.size() && (i == 1 ? (byte(i) >= low && byte(i) <= high) : (byte(i) >= 0x80 && byte(i) <= 0xBF));
        if (!inRange) return {lead, i, false};
        // Each further byte adds six bits: C3 A9 starts with 3 and gives 3 * 64 + 0x29 = 0xE9.
        value = (value << 6) | (byte(i) & 0x3F);
    }
    return {value, length, true};
}

// Expects a valid code point; the ranges only choose the number of bytes. U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string replaceInvalidUtf8(std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const Utf8Char c = decodeUtf8(text);
        out.append(c.valid ? text.substr(0, c.length) : kReplacement);
        // The length is at least 1 even for bad input, so the loop ends.
        text.remove_prefix(c.length);
    }
    return out;
}

std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text[maxBytes] exists because text is longer than the limit. With "a" followed by C3 A9 and
    // a limit of 2, end moves back from A9 to C3 and only "a" remains.
    std::size_t end = maxBytes;
    // Back up over continuation bytes (10xxxxxx) to the first byte of the character that the
    // limit cuts; that character is left out whole.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Apply this once only: a second pass would turn "&amp;" into "&amp;amp;".
std::string escapeMarkup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::optional<std::string> percentDecode(std::string_view text, PercentDecoding decoding) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hexadecimal digits after the sign: "%41" gives 4 * 16 + 1 = 65, "A",
        // while "%4" at the end is no escape.
        const bool escape = text[i] == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 &&
                            hexDigitValue(text[i + 2]) >= 0;
        if (escape) {
            bytes.push_back(static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2])));
            i += 2;
        } else if (text[i] == '%' && decoding == PercentDecoding::Strict) {
            return std::nullopt;
        } else {
            bytes.push_back(text[i]);
        }
    }
    // Repair waits until all bytes are decoded, because one character may be spread over several
    // escapes.
    if (decoding == PercentDecoding::Lossy) return replaceInvalidUtf8(bytes);
    return bytes;
}

std::string_view queryOf(std::string_view pathAndQuery) {
    const std::size_t question = pathAndQuery.find('?');
    return question == std::string_view::npos ? std::string_view{} : pathAndQuery.substr(question + 1);
}

// Returns the first match, still percent-encoded: "b" in "a=1&b=2&b=3" gives "2". A missing name
// and an empty value both give an empty view.
std::string_view queryValue(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        const std::size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    }
    return {};
}

}  // namespace wvs
