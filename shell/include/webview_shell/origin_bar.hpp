#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "webview_shell/host_display.hpp"

namespace wvs {

struct AppDefinition;

// The origin of the application a window is for: its first page's (the hosted application's sign-in
// page: scheme, host and port), as the definition gives it; none when that page is the program's own.
std::optional<std::string> hostedOrigin(const AppDefinition& app);

// What the bar above a window's page shows: whose site it is, whether the connection is private,
// and the address that "Open in Browser" hands to the desktop (none where a browser cannot open it).
struct OriginBar {
    enum class Security { Secure, NotSecure, NoConnection };
    ShownHost host;
    Security security = Security::NoConnection;
    std::optional<std::string> openable;
};

// The bar for the document at `address` in a window: none in a window of the application while its
// document is on the hosted application's origin or the program's own (`ownOrigin`); a popup always
// has one. `certificateTrusted`: the engine accepted the connection's certificate (https only).
std::optional<OriginBar> originBar(std::string_view address, const std::optional<std::string>& hosted,
                                   std::string_view ownOrigin, bool popup, bool certificateTrusted);

// The words on the bar beside the host, and its button.
inline constexpr std::string_view kNotSecure = "Not secure";
inline constexpr std::string_view kOpenInBrowser = "Open in Browser";

// A popup's title: its site (host and port) first, so that a page cannot pose as another by its
// title alone.
std::string popupTitle(std::string_view address, std::string_view pageTitle);

}  // namespace wvs
