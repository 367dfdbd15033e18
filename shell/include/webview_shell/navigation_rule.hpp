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
    // The engine reports that the user started it (not the page's script or markup).
    bool startedByUser = false;
};

// Which documents a web view may navigate to, the same on every platform:
// - top level: http, https, and exactly the program's own origin (not another port or host of
//   its scheme);
// - frames also: about: (blank, srcdoc), data: and blob:, the documents pages build for frames;
// - data: and blob: at top level only where the user started the navigation, as browsers do
//   against pages that dress up a document of their own making as another site;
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

}  // namespace wvs
