#pragma once

#include <string_view>

namespace wvs {

// The shell's private origin, where the program's own content is served. The bridge compares a
// caller's origin against kLocalOrigin byte for byte.
inline constexpr std::string_view kLocalScheme = "wvshell";
inline constexpr std::string_view kLocalHost = "localhost";
inline constexpr std::string_view kLocalOrigin = "wvshell://localhost";

}  // namespace wvs
