#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace wvs {

// The Public Suffix List's rules in the form URL hosts take, sorted (generated at build time from
// the system's copy of the list).
std::span<const std::string_view> publicSuffixRules();

// The registrable domain of a host (an ASCII host, as engines report it: lower case, international
// labels as xn-- Punycode): the public suffix and the one label before it, by the Public Suffix
// List's rules; none for an address, a bare suffix ("co.uk") or an empty host.
std::optional<std::string> registrableDomain(std::string_view host);

// A label of xn-- Punycode decoded (RFC 3492) to UTF-8; none when it is no valid Punycode.
std::optional<std::string> decodePunycode(std::string_view encoded);

// A host as the user is shown it: `registrable` is the part that says whose site it is (emphasised
// where it is shown), `lead` what comes before it ("login." of "login.example.com"). International
// labels are shown in their own letters only where those cannot pass for others (letters of the Latin
// alphabet with their accents: "münchen.de"); a host with any other letters is shown in its ASCII
// form ("xn--80ak6aa92e.com", never "аррӏе.com").
struct ShownHost {
    std::string lead;
    std::string registrable;
    std::string text() const { return lead + registrable; }
};
ShownHost showHost(std::string_view host);

}  // namespace wvs
