/*
 * Prepares a host for display, split into its registrable domain and what stands before it.
 * registrableDomain finds the public suffix and keeps one label more. showHost builds on that
 * split and decodes punycode labels, but returns the ASCII form as soon as one of them fails to
 * decode or holds a character that could pass for another.
 */
#include "webview_shell/host_display.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "webview_shell/text.hpp"

namespace wvs {
namespace {

// The binary search needs the rules sorted in plain byte order; a rule out of place could be
// missed.
bool isRule(std::string_view rule) {
    const auto rules = publicSuffixRules();
    return std::binary_search(rules.begin(), rules.end(), rule);
}

// Empty labels are kept, so "a..b" gives three and an empty host gives one. The views point into
// the host's own buffer.
std::vector<std::string_view> labelsOf(std::string_view host) {
    std::vector<std::string_view> labels;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        labels.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return labels;
}

// The host from the label at `from` on.
std::string_view tailOf(std::string_view host, const std::vector<std::string_view>& labels, std::size_t from) {
    // Subtracting the pointers is valid only if the labels were cut from this very host.
    return host.substr(static_cast<std::size_t>(labels[from].data() - host.data()));
}

bool isAddress(std::string_view host) {
    if (host.starts_with('[')) return true;
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// Letters of the Latin alphabet with their accents (Latin-1 and Latin Extended-A, lower case), the
// letters of most European names: they read as what they are. Everything else (other scripts,
// Latin letters made for phonetics, symbols) may pose as ASCII letters of another name.
bool readsAsItself(std::uint32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') return true;
    // U+00F7 is the division sign, a symbol in the middle of the letters.
    if (c >= 0xDF && c <= 0xFF && c != 0xF7) return true;
    return c >= 0x100 && c <= 0x17F;
}

}  // namespace

std::optional<std::string> decodePunycode(std::string_view encoded) {
    // RFC 3492, section 6.2, for the labels of a host.
    constexpr std::uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700, initialBias = 72, initialN = 128;
    std::vector<std::uint32_t> output;
    // The last hyphen parts the literal ASCII characters from the encoded digits: "bcher-kva"
    // gives "bcher" and "kva".
    const std::size_t delimiter = encoded.rfind('-');
    std::size_t in = 0;
    if (delimiter != std::string_view::npos) {
        for (std::size_t i = 0; i < delimiter; ++i) {
            if (static_cast<unsigned char>(encoded[i]) >= 0x80) return std::nullopt;
            output.push_back(static_cast<unsigned char>(encoded[i]));
        }
        in = delimiter + 1;
    }
    auto digit = [](char c) -> std::uint32_t {
        if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
        if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
        if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 26);
        return base;
    };
    auto adapt = [&](std::uint32_t delta, std::uint32_t points, bool first) {
        delta = first ? delta / damp : delta / 2;
        delta += delta / points;
        std::uint32_t k = 0;
        while (delta > ((base - tmin) * tmax) / 2) {
            delta /= base - tmin;
            k += base;
        }
        return k + (base - tmin + 1) * delta / (delta + skew);
    };
    std::uint32_t n = initialN, i = 0, bias = initialBias;
    while (in < encoded.size()) {
        const std::uint32_t oldi = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = base;; k += base) {
            if (in >= encoded.size()) return std::nullopt;
            const std::uint32_t d = digit(encoded[in++]);
            // digit returns base for a character that is no digit. The division tests whether i +
            // d * w would overflow before it is computed.
            if (d >= base || d > (UINT32_MAX - i) / w) return std::nullopt;
            i += d * w;
            // The threshold for this digit's position, kept between tmin and tmax; a digit below
            // it ends the number.
            const std::uint32_t t = k <= bias ? tmin : (k >= bias + tmax ? tmax : k - bias);
            if (d < t) break;
            if (w > UINT32_MAX / (base - t)) return std::nullopt;
            w *= base - t;
        }
        // One number carries both the character and its place. For "bcher-kva" the digits 10, 21
        // and 0 give i = 10 + 21 * 35 = 745; with six points, n becomes 128 + 124 = 252 (ü) and
        // the position 745 % 6 = 1, hence "bücher".
        const auto points = static_cast<std::uint32_t>(output.size() + 1);
        bias = adapt(i - oldi, points, oldi == 0);
        if (i / points > UINT32_MAX - n) return std::nullopt;
        n += i / points;
        i %= points;
        // Values beyond Unicode and surrogates are no characters and have no valid UTF-8 form.
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
        output.insert(output.begin() + i, n);
        ++i;
    }
    std::string utf8;
    for (std::uint32_t c : output) appendUtf8(utf8, c);
    return utf8;
}

std::optional<std::string> registrableDomain(std::string_view host) {
    if (host.empty() || isAddress(host)) return std::nullopt;
    if (host.ends_with('.')) host.remove_suffix(1);
    const auto labels = labelsOf(host);
    if (std::any_of(labels.begin(), labels.end(), [](std::string_view label) { return label.empty(); }))
        return std::nullopt;
    // The public suffix is the longest rule that matches; an exception names its parent; with no
    // rule the last label is one.
    std::size_t suffix = labels.size() - 1;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const std::string_view candidate = tailOf(host, labels, i);
        if (isRule("!" + std::string(candidate))) {
            suffix = i + 1;
            break;
        }
        if (isRule(candidate) || (i + 1 < labels.size() && isRule("*." + std::string(tailOf(host, labels, i + 1))))) {
            suffix = i;
            break;
        }
    }
    // The whole host is a public suffix, so no label is left to register, and suffix - 1 would
    // wrap around.
    if (suffix == 0) return std::nullopt;
    return std::string(tailOf(host, labels, suffix - 1));
}

ShownHost showHost(std::string_view host) {
    const std::optional<std::string> registrable = registrableDomain(host);
    std::string lead(host.substr(0, host.size() - (registrable ? registrable->size() : host.size())));
    // Without a registrable domain the lead is empty and the whole host stands in registrable.
    ShownHost shown{.lead = lead, .registrable = registrable.value_or(std::string(host))};
    if (isAddress(host)) return shown;
    // In its own letters only when every label reads as itself; otherwise all in ASCII.
    std::string unicode;
    for (std::string_view label : labelsOf(host)) {
        std::string part(label);
        if (label.starts_with("xn--")) {
            const auto decoded = decodePunycode(label.substr(4));
            if (!decoded) return shown;
            // UTF-8 back to code points, to look at each.
            for (std::string_view rest = *decoded; !rest.empty();) {
                const Utf8Char c = decodeUtf8(rest);
                if (!c.valid || !readsAsItself(c.codePoint)) return shown;
                rest.remove_prefix(c.length);
            }
            part = *decoded;
        }
        if (!unicode.empty()) unicode += '.';
        unicode += part;
    }
    if (unicode == host) return shown;
    // The same split, counted in labels.
    const std::size_t leadLabels = lead.empty() ? 0 : labelsOf(lead.substr(0, lead.size() - 1)).size();
    // Counting labels in the decoded text relies on readsAsItself refusing a dot; otherwise one
    // decoded label could become two and shift the split.
    const auto labels = labelsOf(unicode);
    std::string shownLead;
    std::string shownRegistrable;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        std::string& into = i < leadLabels ? shownLead : shownRegistrable;
        into += labels[i];
        if (i + 1 < labels.size()) into += '.';
    }
    return {.lead = shownLead, .registrable = shownRegistrable};
}

}  // namespace wvs
