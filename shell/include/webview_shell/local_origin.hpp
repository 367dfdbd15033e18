#pragma once

#include <string_view>

namespace wvs {

// The shell's private origin, where the program's own content is served. The bridge compares a
// caller's origin against kLocalOrigin byte for byte.
#ifdef _WIN32
// WebView2 serves it through web-resource requests on a host of its own under "http": names under
// ".localhost" never leave the machine, and the engine counts them as secure contexts.
inline constexpr std::string_view kLocalScheme = "http";
inline constexpr std::string_view kLocalHost = "wvshell.localhost";
inline constexpr std::string_view kLocalOrigin = "http://wvshell.localhost";
#else
// WebKit serves it through a URI scheme of the shell's own.
inline constexpr std::string_view kLocalScheme = "wvshell";
inline constexpr std::string_view kLocalHost = "localhost";
inline constexpr std::string_view kLocalOrigin = "wvshell://localhost";
#endif

}  // namespace wvs
