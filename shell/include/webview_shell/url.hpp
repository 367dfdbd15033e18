#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace wvs {

// An absolute address, parsed once. Covers what the shell needs from addresses: the scheme (lower
// case), the authority of hierarchical addresses, and the path, query and fragment as written.
// Special schemes (http, https, ws, wss, ftp, file) get a lower-cased host and a "/" path when
// none is given, so that "https://Host" serialises as "https://host/".
class Url {
public:
    static std::expected<Url, std::string> parse(std::string_view text);

    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }
    std::optional<std::uint16_t> port() const { return port_; }
    const std::string& path() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }
    bool hasAuthority() const { return hasAuthority_; }

    // "scheme://host[:port]" for hierarchical addresses, "null" for opaque ones.
    std::string origin() const;
    std::string serialize() const;

    friend bool operator==(const Url&, const Url&) = default;

private:
    std::string scheme_;
    bool hasAuthority_ = false;
    std::string userinfo_;
    std::string host_;
    std::optional<std::uint16_t> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

bool isSpecialScheme(std::string_view scheme);

// The origin of the document at `address`, as an engine reports its address; none where there is
// no one to name: an address that does not parse, or an opaque origin (data:, about:, file: ...).
std::optional<std::string> documentOrigin(std::string_view address);

}  // namespace wvs
