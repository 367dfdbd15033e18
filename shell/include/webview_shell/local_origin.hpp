#pragma once

#include <string_view>

namespace wvs {

// The shell's private origin, where the program's own content is served. Each backend serves it
// in the way its engine allows and hands the value to the platform-free code that needs it.
struct PrivateOrigin {
    std::string_view scheme;
    std::string_view host;
    std::string_view origin;  // "scheme://host", no port

    // Whether an origin the engine reports for a caller is exactly this one, byte for byte.
    bool isOrigin(std::string_view reported) const { return reported == origin; }
    // Whether a document address the engine reports is at this origin: it starts exactly with the
    // origin and "/". Another form of the same host (user information, a port, other case) is not.
    bool holdsAddress(std::string_view address) const {
        return address.size() > origin.size() && address.starts_with(origin) && address[origin.size()] == '/';
    }
};

// Served through a URI scheme of the shell's own, where the engine lets a program register one.
inline constexpr PrivateOrigin kSchemeLocalOrigin{"wvshell", "localhost", "wvshell://localhost"};
// Served through intercepted requests on a host of its own under "http": names under ".localhost"
// never leave the machine, and engines count them as secure contexts.
inline constexpr PrivateOrigin kHostLocalOrigin{"http", "wvshell.localhost", "http://wvshell.localhost"};

}  // namespace wvs
