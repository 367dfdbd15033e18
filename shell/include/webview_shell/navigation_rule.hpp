#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wvs {

// Where a navigation puts its document.
enum class NavigationTarget {
    TopLevel,  // a window's own document, a new window's included
    Frame,     // a frame inside a document
};

struct NavigationRequest {
    std::string_view address;
    NavigationTarget target = NavigationTarget::TopLevel;
};

// Which documents a web view may navigate to, the same on every platform:
// - top level: http, https, exactly the program's own origin (not another port or host of its
//   scheme), and about: (a window a page opens starts at about:blank, and window.open without an
//   address stays there);
// - frames also: data: and blob:, the documents pages build for frames. At the top level they are
//   refused whoever starts them: a page could dress up a document of its own making as another
//   site, and the click that engines count as the user's may be one the page asked for;
// - nothing else (file:, mailto:, the bridge's scheme, javascript: ...): such addresses go to
//   the opener, never into a web view.
// Schemes are compared without regard to case.
class NavigationRule {
public:
    // `localOrigin`: the program's own origin, "scheme://host[:port]", as the platform serves it.
    explicit NavigationRule(std::string_view localOrigin);

    bool allows(const NavigationRequest& request) const;

private:
    std::string scheme_;
    std::string host_;
    std::optional<std::uint16_t> port_;
};

// Whether the engine may download what `address` names: network addresses (http, https) and what a
// page made itself (blob:, data:). Anything else (file: above all, which would copy a local file into
// the download folder for the page to ask the user to upload) is refused before a byte is written,
// whoever starts the download.
bool mayDownload(std::string_view address);
// Why such a download went nowhere, as the list of downloads says.
inline constexpr std::string_view kNotDownloadable = "only what comes from the web is downloaded, never a file of this computer";

}  // namespace wvs
