/*
 * Finds a media type from the first bytes of some content or from the extension of a path.
 * sniffMediaType tries markup, then the signature table, then WebP, and returns nothing if none
 * fits, while mediaTypeForPath falls back to text/html. The views returned refer to string
 * literals, so they stay valid after the content or path is gone.
 */
#include "webview_shell/media_type.hpp"

#include <array>
#include <cstddef>

namespace wvs {
namespace {

bool isMarkupSpace(std::uint8_t b) { return b == 0x09 || b == 0x0a || b == 0x0c || b == 0x0d || b == 0x20; }

std::uint8_t upper(std::uint8_t b) { return (b >= 'a' && b <= 'z') ? static_cast<std::uint8_t>(b - 'a' + 'A') : b; }

bool startsWith(std::span<const std::uint8_t> content, std::string_view prefix, std::size_t at = 0) {
    // The length is checked first, so content too short for the offset and prefix is a mismatch
    // and is not read past its end.
    if (content.size() < at + prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (content[at + i] != static_cast<std::uint8_t>(prefix[i])) return false;
    return true;
}

// Only the content is folded to upper case, so the prefix must already be in upper case.
bool startsWithNoCase(std::span<const std::uint8_t> content, std::string_view prefix) {
    if (content.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (upper(content[i]) != static_cast<std::uint8_t>(prefix[i])) return false;
    return true;
}

// Openings that mark an HTML document when a space or ">" follows them.
constexpr std::array<std::string_view, 17> kHtmlOpenings{
    "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
    "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--",
};

std::optional<std::string_view> sniffMarkup(std::span<const std::uint8_t> content) {
    std::size_t start = 0;
    while (start < content.size() && isMarkupSpace(content[start])) ++start;
    const auto rest = content.subspan(start);
    for (std::string_view opening : kHtmlOpenings) {
        // The byte after the opening must exist and end the name: "<b>" matches "<B", but "<base>"
        // does not, and neither does content that stops right after "<b".
        if (startsWithNoCase(rest, opening) && rest.size() > opening.size() &&
            (rest[opening.size()] == ' ' || rest[opening.size()] == '>'))
            return "text/html";
    }
    // Unlike the HTML openings, this is compared with case.
    if (startsWith(rest, "<?xml")) return "text/xml";
    return std::nullopt;
}

// A run of bytes expected at a fixed offset; bytes before the offset are not looked at.
struct Signature {
    std::size_t offset;
    std::string_view bytes;
    std::string_view mediaType;
};

using namespace std::string_view_literals;
// The sv suffix keeps the zero bytes: "\0\0\1\0"sv has four bytes, whereas a view made from a
// plain C string would end at the first zero, be empty and match any content.
constexpr std::array kSignatures{
    Signature{0, "%PDF-"sv, "application/pdf"sv},
    Signature{0, "GIF87a"sv, "image/gif"sv},
    Signature{0, "GIF89a"sv, "image/gif"sv},
    Signature{0, "\x89PNG\r\n\x1a\n"sv, "image/png"sv},
    Signature{0, "\xff\xd8\xff"sv, "image/jpeg"sv},
    Signature{0, "BM"sv, "image/bmp"sv},
    Signature{0, "\0\0\1\0"sv, "image/vnd.microsoft.icon"sv},
    Signature{0, "wOFF"sv, "font/woff"sv},
    Signature{0, "wOF2"sv, "font/woff2"sv},
    Signature{0, "\0asm"sv, "application/wasm"sv},
    Signature{0, "OggS\0"sv, "application/ogg"sv},
    Signature{4, "ftyp"sv, "video/mp4"sv},
};

}  // namespace

std::optional<std::string_view> sniffMediaType(std::span<const std::uint8_t> content) {
    if (auto markup = sniffMarkup(content)) return markup;
    for (const Signature& s : kSignatures)
        if (startsWith(content, s.bytes, s.offset)) return s.mediaType;
    // Needs two runs of bytes, which one Signature cannot hold; the four bytes between them are
    // not compared.
    if (startsWith(content, "RIFF") && startsWith(content, "WEBPVP", 8)) return "image/webp";
    return std::nullopt;
}

std::string_view mediaTypeForPath(std::string_view path) {
    const auto dot = path.rfind('.');
    // Without a dot the whole path is taken as the extension, so "js" gives text/javascript.
    const std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
    struct Row {
        std::string_view extension;
        std::string_view mediaType;
    };
    static constexpr Row kTable[] = {
        {"js", "text/javascript"},   {"mjs", "text/javascript"},
        {"css", "text/css"},         {"less", "text/css"},
        {"sass", "text/css"},        {"styl", "text/css"},
        {"csv", "text/csv"},         {"html", "text/html"},
        {"ico", "image/vnd.microsoft.icon"},
        {"json", "application/json"}, {"jsonld", "application/ld+json"},
        {"mp4", "video/mp4"},        {"bin", "application/octet-stream"},
        {"rtf", "application/rtf"},  {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
    };
    // The comparison respects case, so "a.JS" matches no row and gets the fallback.
    for (const Row& row : kTable)
        if (row.extension == extension) return row.mediaType;
    return "text/html";
}

}  // namespace wvs
