#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace wvs {

// The media type that the content's leading bytes identify, or nothing. Markup is recognised only
// after optional white space (tab, LF, FF, CR, space): a byte-order mark in front hides it, and
// text without a signature is not guessed at.
std::optional<std::string_view> sniffMediaType(std::span<const std::uint8_t> content);

// The media type for the text after the last "." of a path (the whole path when it has none),
// matched case-sensitively; "text/html" for anything not listed.
std::string_view mediaTypeForPath(std::string_view path);

}  // namespace wvs
