/*
 * Works out how a window names the site it shows. hostedOrigin() finds the origin the program
 * starts on, originBar() compares an address with it and with the program's own origin, and
 * popupTitle() puts the site into a window title. An address that does not parse is still named,
 * by its own text.
 */
#include "webview_shell/origin_bar.hpp"

#include "webview_shell/app_definition.hpp"
#include "webview_shell/url.hpp"

namespace wvs {

std::optional<std::string> hostedOrigin(const AppDefinition& app) {
    for (const WindowDefinition& window : app.config.app.windows) {
        // The first window created at start decides alone; if its address is not external, later
        // windows are not looked at.
        if (!window.createAtStart) continue;
        if (const auto* external = std::get_if<ExternalAddress>(&window.address)) return external->url.origin();
        return std::nullopt;
    }
    return std::nullopt;
}

namespace {

// "scheme://host[:port]" of any address with a host, the program's own scheme included (which
// origins of the web's own rules call opaque).
std::string siteOf(const Url& url) {
    if (!url.hasAuthority()) return "null";
    return url.scheme() + "://" + url.host() + (url.port() ? ":" + std::to_string(*url.port()) : std::string());
}

}  // namespace

std::optional<OriginBar> originBar(std::string_view address, const std::optional<std::string>& hosted,
                                   std::string_view ownOrigin, bool popup, bool certificateTrusted) {
    const auto url = Url::parse(address);
    const std::string origin = url ? siteOf(*url) : std::string("null");
    // A main window on its home site needs no bar. A popup gets one even there.
    if (!popup && ((hosted && origin == *hosted) || origin == ownOrigin)) return std::nullopt;
    OriginBar bar;
    if (url && (url->scheme() == "https" || url->scheme() == "http") && !url->host().empty()) {
        bar.host = showHost(url->host());
        // The port joins the registrable part, so host example.com with port 8443 ends in ":8443".
        if (url->port()) bar.host.registrable += ":" + std::to_string(*url->port());
        bar.security = url->scheme() == "https" && certificateTrusted ? OriginBar::Security::Secure
                                                                     : OriginBar::Security::NotSecure;
        bar.openable = std::string(address);
    } else if (url && url->hasAuthority() && !url->host().empty()) {
        // Another scheme with a host is named by that host; security and openable keep their
        // defaults.
        bar.host = {.lead = "", .registrable = url->host()};
    } else {
        // A document of no site (about:blank, which its opener may write): named as it is.
        const std::string_view shown = address.empty() ? std::string_view("about:blank") : address;
        bar.host = {.lead = "", .registrable = std::string(shown.substr(0, shown.find_first_of("?#")))};
    }
    return bar;
}

std::string popupTitle(std::string_view address, std::string_view pageTitle) {
    const auto url = Url::parse(address);
    std::string site = address.empty() ? std::string("about:blank") : std::string(address);
    if (url && !url->host().empty())
        site = showHost(url->host()).text() + (url->port() ? ":" + std::to_string(*url->port()) : std::string());
    if (pageTitle.empty()) return site;
    return site + " \u2014 " + std::string(pageTitle);
}

}  // namespace wvs
