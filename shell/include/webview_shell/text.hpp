#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wvs {

// The longest start of `text` of at most `maxBytes` bytes that ends on a character boundary of
// UTF-8 (a multi-byte sequence is never cut in two).
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);

// `text` made safe to place in HTML or in the markup of a desktop notification: &, <, >, " and '
// become character references, so that it shows as the text it is.
std::string escapeMarkup(std::string_view text);

}  // namespace wvs
