/*
 * Reads a semantic version into its numbers and identifier lists, and writes it back as text.
 * SemVer::parse first cuts off the build part and the pre-release part, then checks the three
 * numbers, then the identifiers, and returns the first error it meets. toString joins the parts
 * again in the same order.
 */
#include "webview_shell/semver.hpp"

#include <charconv>

namespace wvs {
namespace {

std::expected<std::uint64_t, std::string> parseNumber(std::string_view part, std::string_view what) {
    if (part.empty()) return std::unexpected(std::string("empty ") + std::string(what) + " version number");
    // "0" itself is fine, but "01" is refused.
    if (part.size() > 1 && part.front() == '0')
        return std::unexpected(std::string("invalid leading zero in ") + std::string(what) + " version number");
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec == std::errc::result_out_of_range)
        return std::unexpected(std::string("value of ") + std::string(what) + " version number exceeds u64::MAX");
    // from_chars stops at the first character that is not a digit and still reports success, so
    // "1x" is caught only by comparing ptr with the end.
    if (ec != std::errc{} || ptr != part.data() + part.size())
        return std::unexpected(std::string("unexpected character in ") + std::string(what) + " version number");
    return value;
}

// Splits at dots and accepts ASCII letters, digits and hyphens. With numericRule, "01" is refused,
// while "0a" passes because it is not all digits; without it, as for the build part, "01" passes
// too.
std::expected<std::vector<std::string>, std::string> parseIdentifiers(std::string_view text, bool numericRule) {
    std::vector<std::string> out;
    for (std::size_t start = 0;;) {
        const auto dot = text.find('.', start);
        const std::string_view id = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Catches empty text, "a..b" and also "a.", where start equals the length and substr gives
        // an empty view.
        if (id.empty()) return std::unexpected(std::string("empty identifier segment"));
        bool numeric = true;
        for (char c : id) {
            const bool digit = c >= '0' && c <= '9';
            if (!digit && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != '-')
                return std::unexpected(std::string("unexpected character in identifier"));
            numeric = numeric && digit;
        }
        if (numericRule && numeric && id.size() > 1 && id.front() == '0')
            return std::unexpected(std::string("invalid leading zero in pre-release identifier"));
        out.emplace_back(id);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

}  // namespace

std::expected<SemVer, std::string> SemVer::parse(std::string_view text) {
    SemVer v;
    std::string_view core = text;
    std::string_view pre;
    std::string_view build;
    bool hasPre = false;
    bool hasBuild = false;
    // The build part must be cut off before looking for a hyphen, since it may contain one:
    // "1.0.0+a-b" has the build "a-b" and no pre-release.
    if (const auto plus = core.find('+'); plus != std::string_view::npos) {
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
        hasBuild = true;
    }
    // The first hyphen separates, so "1.0.0-a-b" has the pre-release "a-b".
    if (const auto dash = core.find('-'); dash != std::string_view::npos) {
        pre = core.substr(dash + 1);
        core = core.substr(0, dash);
        hasPre = true;
    }
    const auto d1 = core.find('.');
    const auto d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
    if (d1 == std::string_view::npos || d2 == std::string_view::npos || core.find('.', d2 + 1) != std::string_view::npos)
        return std::unexpected(std::string("expected major.minor.patch"));
    auto major = parseNumber(core.substr(0, d1), "major");
    if (!major) return std::unexpected(major.error());
    auto minor = parseNumber(core.substr(d1 + 1, d2 - d1 - 1), "minor");
    if (!minor) return std::unexpected(minor.error());
    auto patch = parseNumber(core.substr(d2 + 1), "patch");
    if (!patch) return std::unexpected(patch.error());
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    // The flag tells "1.0.0-" from "1.0.0": the first has an empty pre-release and is refused by
    // parseIdentifiers, the second has none.
    if (hasPre) {
        auto ids = parseIdentifiers(pre, true);
        if (!ids) return std::unexpected(ids.error());
        v.preRelease = std::move(*ids);
    }
    if (hasBuild) {
        auto ids = parseIdentifiers(build, false);
        if (!ids) return std::unexpected(ids.error());
        v.build = std::move(*ids);
    }
    return v;
}

std::string SemVer::toString() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    auto append = [&out](char sep, const std::vector<std::string>& ids) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // The separator goes before the first identifier and dots before the others, so "rc"
            // and "1" give "-rc.1"; an empty list adds nothing.
            out += i == 0 ? sep : '.';
            out += ids[i];
        }
    };
    append('-', preRelease);
    append('+', build);
    return out;
}

}  // namespace wvs
