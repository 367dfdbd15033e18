/*
 * Splits an address into scheme, user info, host, port, path, query and fragment, and puts it
 * together again. Url::parse cuts the text from both ends: the scheme first, then the fragment,
 * the authority and the query, and what remains is the path. The special schemes get extra
 * treatment, such as a required host (except for file), lower-cased hosts and backslashes read as
 * slashes. origin and serialize work on the parsed parts, so they show the normalised form.
 */
#include "webview_shell/url.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace wvs {
namespace {

constexpr std::array kSpecialSchemes{"http", "https", "ws", "wss", "ftp", "file"};

// No value means that the scheme has no default, so parse keeps whatever port is written.
std::optional<std::uint16_t> defaultPort(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isForbiddenHostChar(char c) {
    static constexpr std::string_view kForbidden = " #%/:<>?@[\\]^|";
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f || kForbidden.find(c) != std::string_view::npos;
}

}  // namespace

// The comparison is exact, so the scheme must already be in lower case, as parse stores it.
bool isSpecialScheme(std::string_view scheme) {
    return std::ranges::find(kSpecialSchemes, scheme) != kSpecialSchemes.end();
}

std::expected<Url, std::string> Url::parse(std::string_view text) {
    // Leading and trailing C0 controls and spaces are not part of an address.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);

    Url url;
    const auto colon = text.find(':');
    // Text without a scheme is an error here: "index.html" has no colon, and "/a:b" does not begin
    // with a letter.
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0]))
        return std::unexpected("relative URL without a base");
    for (char c : text.substr(0, colon)) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return std::unexpected("relative URL without a base");
        url.scheme_.push_back(lower(c));
    }
    std::string_view rest = text.substr(colon + 1);
    const bool special = isSpecialScheme(url.scheme_);

    // The fragment goes first, because a '?' or "//" after the '#' belongs to it: "a:b#c?d" has
    // the fragment "c?d" and no query.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment_ = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }

    const bool slashes = rest.starts_with("//") || (special && rest.starts_with("\\\\"));
    // "https:example" is refused, but "file:/tmp" passes and simply has no authority.
    if (special && !slashes && url.scheme_ != "file") return std::unexpected("missing authority");

    if (slashes) {
        url.hasAuthority_ = true;
        rest.remove_prefix(2);
        const auto end = rest.find_first_of(special ? "/?\\" : "/?");
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        // The last '@' separates the user info, so "a@b@host" gives the user info "a@b" and the
        // host "host".
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            url.userinfo_ = std::string(authority.substr(0, at));
            authority = authority.substr(at + 1);
        }
        std::string_view hostText = authority;
        // An IPv6 address contains colons itself, so the port is looked for only after the closing
        // bracket; the brackets stay part of the host.
        if (!authority.empty() && authority.front() == '[') {
            const auto close = authority.find(']');
            if (close == std::string_view::npos) return std::unexpected("invalid IPv6 address");
            hostText = authority.substr(0, close + 1);
            authority = authority.substr(close + 1);
        } else {
            const auto portColon = authority.rfind(':');
            hostText = authority.substr(0, portColon);
            authority = portColon == std::string_view::npos ? std::string_view{} : authority.substr(portColon);
        }
        if (!authority.empty()) {  // ":port"
            const std::string_view digits = authority.substr(1);
            if (!digits.empty()) {
                unsigned value = 0;
                const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
                // The number must use up all the text: "80x" stops early, "70000" exceeds the
                // range, and a value too large for unsigned sets ec.
                if (ec != std::errc{} || ptr != digits.data() + digits.size() || value > 65535)
                    return std::unexpected("invalid port number");
                if (defaultPort(url.scheme_) != static_cast<std::uint16_t>(value))
                    url.port_ = static_cast<std::uint16_t>(value);
            }
        }
        if (special && url.scheme_ != "file" && hostText.empty()) return std::unexpected("empty host");
        for (char c : hostText) {
            if (hostText.front() != '[' && isForbiddenHostChar(c)) return std::unexpected("invalid domain character");
            // Only hosts of special schemes ignore case; elsewhere the spelling is kept.
            url.host_.push_back(special ? lower(c) : c);
        }
    }

    const auto question = rest.find('?');
    if (question != std::string_view::npos) {
        url.query_ = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    url.path_ = std::string(rest);
    if (special) {
        std::ranges::replace(url.path_, '\\', '/');
        if (url.path_.empty()) url.path_ = "/";
    }
    return url;
}

std::string Url::origin() const {
    // "null" is the text for an address without an origin of its own; documentOrigin turns it into
    // an empty optional.
    if (!hasAuthority_ || !isSpecialScheme(scheme_) || scheme_ == "file") return "null";
    std::string out = scheme_ + "://" + host_;
    if (port_) out += ":" + std::to_string(*port_);
    return out;
}

std::string Url::serialize() const {
    std::string out = scheme_ + ":";
    if (hasAuthority_) {
        out += "//";
        if (!userinfo_.empty()) out += userinfo_ + "@";
        out += host_;
        if (port_) out += ":" + std::to_string(*port_);
    }
    out += path_;
    if (query_) out += "?" + *query_;
    if (fragment_) out += "#" + *fragment_;
    return out;
}

std::optional<std::string> documentOrigin(std::string_view address) {
    auto url = Url::parse(address);
    if (!url || url->origin() == "null") return std::nullopt;
    return url->origin();
}

}  // namespace wvs
