/*
 * Decides which addresses may be navigated to and which may be downloaded. Both checks go by a
 * list of schemes, so an address that does not parse or is not listed is refused.
 */
#include "webview_shell/navigation_rule.hpp"

#include "webview_shell/url.hpp"

namespace wvs {

NavigationRule::NavigationRule(std::string_view localOrigin) {
    // An origin that does not parse leaves only the web schemes.
    if (auto origin = Url::parse(localOrigin)) {
        scheme_ = origin->scheme();
        host_ = origin->host();
        port_ = origin->port();
    }
}

bool NavigationRule::allows(const NavigationRequest& request) const {
    auto url = Url::parse(request.address);
    if (!url) return false;
    const std::string& scheme = url->scheme();  // lower case
    if (scheme == "http" || scheme == "https") return true;
    // Scheme, host and port must all match. An empty scheme_ means the constructor got no usable
    // origin, and then nothing matches here.
    if (!scheme_.empty() && scheme == scheme_ && url->hasAuthority() && url->host() == host_ && url->port() == port_)
        return true;
    if (scheme == "about") return true;
    // These may fill a frame but not replace the top-level page.
    if (scheme == "data" || scheme == "blob") return request.target == NavigationTarget::Frame;
    return false;
}

bool mayDownload(std::string_view address) {
    auto url = Url::parse(address);
    if (!url) return false;
    const std::string& scheme = url->scheme();
    return scheme == "http" || scheme == "https" || scheme == "blob" || scheme == "data";
}

}  // namespace wvs
