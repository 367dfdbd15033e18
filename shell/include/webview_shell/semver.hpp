#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace wvs {

// A semantic version (major.minor.patch, optional pre-release and build metadata), parsed strictly:
// numeric parts fit 64 bits and carry no leading zero, identifiers are non-empty [0-9A-Za-z-].
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> preRelease;
    std::vector<std::string> build;

    static std::expected<SemVer, std::string> parse(std::string_view text);
    std::string toString() const;

    friend bool operator==(const SemVer&, const SemVer&) = default;
};

}  // namespace wvs
