// Glob patterns and the opener's scope check.
//
// Input: <flags byte><pattern>\n<text>[\n<program>]. The pattern is matched against the text by
// Glob, by a plain reference matcher written from Glob's documented rules, and, for ASCII input
// with only the syntax both share, by the C library's fnmatch. The text is also an address for the
// opener, checked against the program's real scope and against an entry made from the pattern.

#include <fnmatch.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "norvalis/definition.hpp"
#include "webview_shell/access_check.hpp"
#include "webview_shell/glob.hpp"
#include "webview_shell/opener_rules.hpp"

namespace {

// ---- reference matcher --------------------------------------------------------------------------

// One character: a well-formed UTF-8 sequence, else a single byte kept apart from all code points.
struct Char {
    // A code point, or 0x200000 plus the byte for a stray one: 0xff becomes 0x2000ff, above every
    // code point.
    std::uint32_t value;
    std::size_t length;
};

// Needs a non-empty s, as the first byte is read at once. Any failed check gives a stray of length
// 1, so decoding resumes at the next byte: a cut-off e2 82 yields two strays.
Char readUtf8(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const Char stray{0x200000u + b(0), 1};
    const std::uint8_t c = b(0);
    std::size_t n;
    std::uint32_t min;
    if (c < 0x80) return {c, 1};
    // min is the smallest value that needs n bytes. It rules out overlong forms such as c0 af,
    // which would decode to 0x2f.
    if ((c & 0xe0) == 0xc0) n = 2, min = 0x80;
    else if ((c & 0xf0) == 0xe0) n = 3, min = 0x800;
    else if ((c & 0xf8) == 0xf0) n = 4, min = 0x10000;
    else return stray;
    if (s.size() < n) return stray;
    // Keeps the lead byte's payload bits (mask 0x1f, 0x0f or 0x07). For c3 a9, v starts as 3 and
    // becomes 3 << 6 | 0x29 = 0xe9.
    std::uint32_t v = c & (0x7f >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xc0) != 0x80) return stray;
        v = (v << 6) | (b(i) & 0x3f);
    }
    if (v < min || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return stray;
    return {v, n};
}

// Lets the matcher step by whole characters. Each read takes at least one byte, so the loop ends
// on any input.
std::vector<std::uint32_t> chars(std::string_view s) {
    std::vector<std::uint32_t> out;
    while (!s.empty()) {
        const Char c = readUtf8(s);
        out.push_back(c.value);
        s.remove_prefix(c.length);
    }
    return out;
}

// kind says which other fields count: literal for Literal, negated and ranges for Class, none for
// Any and One.
struct RefToken {
    enum Kind { Literal, Any, One, Class } kind;
    std::uint32_t literal = 0;
    bool negated = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges{};
};

// Gives nothing for a backslash at the very end, a class that is not closed, or a backward range
// such as [c-a]. An empty pattern gives no tokens, which match just the empty text.
std::optional<std::vector<RefToken>> referenceParse(std::string_view pattern) {
    std::vector<RefToken> tokens;
    std::size_t i = 0;
    // Reads one character, escaped or not, and moves i past it. Needs i < pattern.size() on entry.
    const auto next = [&](std::uint32_t& out) {
        if (pattern[i] == '\\' && ++i == pattern.size()) return false;
        const Char c = readUtf8(pattern.substr(i));
        out = c.value;
        i += c.length;
        return true;
    };
    while (i < pattern.size()) {
        if (pattern[i] == '*') {
            ++i;
            tokens.push_back({RefToken::Any});
        } else if (pattern[i] == '?') {
            ++i;
            tokens.push_back({RefToken::One});
        } else if (pattern[i] == '[') {
            RefToken token{RefToken::Class};
            if (++i < pattern.size() && pattern[i] == '!') token.negated = true, ++i;
            bool closed = false;
            // A closing bracket in first place is a member, not the end: []a] holds ] and a, while
            // [] alone is unclosed.
            for (bool first = true; i < pattern.size(); first = false) {
                if (pattern[i] == ']' && !first) {
                    ++i;
                    closed = true;
                    break;
                }
                std::uint32_t from, to;
                if (!next(from)) return std::nullopt;
                to = from;
                // A hyphen right before the closing bracket is a member: [a-c] is one range, [a-]
                // holds a and the hyphen.
                if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
                    ++i;
                    if (!next(to) || to < from) return std::nullopt;
                }
                token.ranges.emplace_back(from, to);
            }
            if (!closed) return std::nullopt;
            tokens.push_back(std::move(token));
        } else {
            RefToken token{RefToken::Literal};
            if (!next(token.literal)) return std::nullopt;
            tokens.push_back(token);
        }
    }
    return tokens;
}

// Plain dynamic programming over (token, character): no shortcuts to get wrong.
bool referenceMatch(const std::vector<RefToken>& tokens, std::string_view text) {
    const std::vector<std::uint32_t> t = chars(text);
    std::vector<char> row(t.size() + 1, 0), nextRow(t.size() + 1);
    row[0] = 1;  // row[j]: tokens so far match the first j characters
    for (const RefToken& token : tokens) {
        // The swap below leaves an older row in here.
        std::fill(nextRow.begin(), nextRow.end(), 0);
        for (std::size_t j = 0; j <= t.size(); ++j) {
            if (token.kind == RefToken::Any) {
                // A star takes nothing (row[j]) or one character more than before (nextRow[j -
                // 1]), so j must run upwards.
                nextRow[j] = row[j] || (j > 0 && nextRow[j - 1]);
                continue;
            }
            if (j == 0 || !row[j - 1]) continue;
            const std::uint32_t c = t[j - 1];
            bool fits = token.kind == RefToken::One || (token.kind == RefToken::Literal && token.literal == c);
            if (token.kind == RefToken::Class) {
                bool in = false;
                for (const auto& [from, to] : token.ranges) in = in || (c >= from && c <= to);
                // A negated class still takes one character: [!a] fits b but not the empty text.
                fits = in != token.negated;
            }
            nextRow[j] = fits;
        }
        row.swap(nextRow);
    }
    return row[t.size()];
}

// Whether fnmatch reads the pattern as Glob does: ASCII without NUL, no "^" negation, no named
// classes, few stars (fnmatch backtracks), short enough to stay fast.
bool fnmatchComparable(std::string_view pattern, std::string_view text) {
    // NUL is left out because c_str() would end the string there for fnmatch.
    const auto ascii = [](std::string_view s) {
        return std::ranges::all_of(s, [](char c) { return c > 0 && static_cast<unsigned char>(c) < 0x80; });
    };
    return ascii(pattern) && ascii(text) && pattern.size() <= 48 && text.size() <= 96 &&
           pattern.find('^') == std::string_view::npos && pattern.find("[:") == std::string_view::npos &&
           pattern.find("[=") == std::string_view::npos && pattern.find("[.") == std::string_view::npos &&
           std::ranges::count(pattern, '*') <= 4;
}

// Turns a*b into a\*b. Hyphens and exclamation marks stay bare, as they have a meaning just inside
// a class and an escaped [ opens none.
std::string escapeSpecials(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Whole-text match where only "*" is special, byte by byte: what URL patterns of remote grants were
// matched with before they went through Glob.
bool bytewiseStarMatch(std::string_view pattern, std::string_view text) {
    std::vector<char> row(text.size() + 1, 0), nextRow(text.size() + 1);
    row[0] = 1;
    for (char p : pattern) {
        for (std::size_t j = 0; j <= text.size(); ++j)
            nextRow[j] = p == '*' ? (row[j] || (j > 0 && nextRow[j - 1])) : (j > 0 && row[j - 1] && text[j - 1] == p);
        row.swap(nextRow);
    }
    return row[text.size()];
}

void checkGlob(std::string_view pattern, std::string_view text) {
    const auto glob = wvs::Glob::parse(pattern);
    const auto reference = referenceParse(pattern);
    FUZZ_REQUIRE(glob.has_value() == reference.has_value());
    if (glob) {
        FUZZ_REQUIRE(glob->pattern() == pattern);
        const bool matched = glob->matches(text);
        FUZZ_REQUIRE(matched == referenceMatch(*reference, text));
        if (fnmatchComparable(pattern, text))
            FUZZ_REQUIRE(matched == (fnmatch(std::string(pattern).c_str(), std::string(text).c_str(), 0) == 0));
    } else {
        FUZZ_REQUIRE(glob.error().starts_with("invalid glob pattern `" + std::string(pattern) + "`: "));
    }

    // With stars alone every other character stands for itself, and on UTF-8 a character-wise
    // match is the byte-wise one.
    const auto stars = wvs::Glob::parse(pattern, wvs::Glob::Syntax::StarsOnly);
    FUZZ_REQUIRE(stars.has_value());
    if (fuzz::isUtf8(pattern) && fuzz::isUtf8(text)) FUZZ_REQUIRE(stars->matches(text) == bytewiseStarMatch(pattern, text));

    // Escaped, any text is a pattern that matches exactly itself; with a star, its extensions.
    const auto exact = wvs::Glob::parse(escapeSpecials(text));
    FUZZ_REQUIRE(exact.has_value());
    FUZZ_REQUIRE(exact->matches(text));
    FUZZ_REQUIRE(exact->matches(pattern) == (pattern == text));
    if (fuzz::isUtf8(text) && fuzz::isUtf8(pattern)) {
        FUZZ_REQUIRE(wvs::Glob::parse(escapeSpecials(text) + "*")->matches(pattern) == pattern.starts_with(text));
        FUZZ_REQUIRE(wvs::Glob::parse("*" + escapeSpecials(text))->matches(pattern) == pattern.ends_with(text));
    }
}

// ---- the opener's scope -------------------------------------------------------------------------

const wvs::PermissionTable& table() {
    // Static, since table() hands out a reference into it.
    static const wvs::PermissionAuthority authority = norvalis::buildPermissionAuthority();
    return authority.table;
}

// The scope the opener applies to an open_url call from the main window's local page.
const wvs::ScopeEntries& programScope() {
    // Worked out once; a refusal here ends the run on the first input.
    static const wvs::ScopeEntries scope = [] {
        const wvs::CallerInfo caller{"main", "main", "wvshell://localhost", true};
        const auto grants = wvs::checkAccess(table(), "plugin:opener|open_url", caller);
        FUZZ_REQUIRE(grants.has_value());
        return wvs::pluginScopes(table(), "opener", *grants);
    }();
    return scope;
}

// An absent program leaves the ending out, while an empty name still adds " with ".
std::string refusal(std::string_view kind, std::string_view target, const std::optional<std::string>& with) {
    std::string out = "Not allowed to open " + std::string(kind) + " " + std::string(target);
    if (with) out += " with " + *with;
    return out;
}

// A well-formed address percent-encodes spaces, quotation marks and control characters.
bool wellFormed(std::string_view address) {
    // As signed chars, bytes from 0x80 up would be negative and count as control characters. An
    // empty address passes.
    for (unsigned char c : address)
        if (c <= ' ' || c == 0x7f || c == '"') return false;
    return true;
}

// Holds the opener's answers to expectations computed here: for the program's scope, for a made-up
// entry as the sole allow entry, then for that entry as a denial. An absent with means the default
// handler.
void checkOpener(std::uint8_t flags, std::string_view pattern, std::string_view address,
                 const std::optional<std::string>& with) {
    // The program's scope opens web and mail addresses and telephone numbers with the default
    // handler only.
    const auto& scope = programScope();
    const auto own = wvs::checkOpenUrl(scope.allow, scope.deny, address, with);
    bool webOrMail = false;
    for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) webOrMail = webOrMail || address.starts_with(prefix);
    FUZZ_REQUIRE(own.has_value() == (webOrMail && !with && wellFormed(address)));
    // An address that fits the scope but is malformed gets a reason after the colon; one the scope
    // does not cover gets the bare text.
    if (!own && webOrMail && !with) FUZZ_REQUIRE(own.error().starts_with(refusal("url", address, with) + ": "));
    else if (!own) FUZZ_REQUIRE(own.error() == refusal("url", address, with));

    // An entry made from the pattern, with each form of its program setting.
    const std::string_view key = flags & 8 ? "path" : "url";
    wvs::ScopeValue entry = wvs::ScopeValue::object();
    entry[std::string(key)] = std::string(pattern);
    // Case 4 copies the requested name, so it fits whenever a program is given; 6 and 7 share the
    // default, a number.
    switch (flags & 7) {
        case 0: break;
        case 1: entry["app"] = false; break;
        case 2: entry["app"] = true; break;
        case 3: entry["app"] = nullptr; break;
        case 4: entry["app"] = with.value_or("viewer"); break;
        case 5: entry["app"] = "viewer"; break;
        default: entry["app"] = 7; break;
    }
    const auto glob = wvs::Glob::parse(pattern);
    const bool patternFits = glob && glob->matches(address);
    // Without a named program, app is not consulted. With one, true fits any name and a string
    // just the same name; a missing, false, null or number setting fits none.
    bool programFits = !with;
    if (const auto app = entry.find("app"); with && app != entry.end())
        programFits = (app->is_boolean() && app->get<bool>()) || (app->is_string() && app->get<std::string>() == *with);
    const bool entryFits = patternFits && programFits;

    const wvs::ScopeValue* entries[] = {&entry};
    const auto check = [&](std::span<const wvs::ScopeValue* const> allow, std::span<const wvs::ScopeValue* const> deny) {
        return key == "url" ? wvs::checkOpenUrl(allow, deny, address, with) : wvs::checkOpenPath(allow, deny, address, with);
    };
    const auto allowed = check(entries, {});
    // Asked of urls alone: a path containing a space can still be allowed.
    const bool malformedUrl = key == "url" && !wellFormed(address);
    FUZZ_REQUIRE(allowed.has_value() == (entryFits && !malformedUrl));
    if (!allowed && entryFits) FUZZ_REQUIRE(allowed.error().starts_with(refusal(key, address, with) + ": "));
    else if (!allowed) FUZZ_REQUIRE(allowed.error() == refusal(key, address, with));

    // A matching deny entry wins over every allow entry.
    std::vector<const wvs::ScopeValue*> allowAll(scope.allow.begin(), scope.allow.end());
    // The entry is in both lists, so it has to lose to itself as a denial.
    allowAll.push_back(&entry);
    const auto denied = check(allowAll, entries);
    if (entryFits) FUZZ_REQUIRE(!denied.has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string_view pattern = fuzz::takeLine(input);
    // Must be asked before the next takeLine, which leaves input empty both for a text without a
    // newline and for one ending in it. The first has no program, the second an empty program
    // name.
    const bool hasProgram = input.find('\n') != std::string_view::npos;
    const std::string_view text = fuzz::takeLine(input);
    const std::optional<std::string> with = hasProgram ? std::optional<std::string>(input) : std::nullopt;

    checkGlob(pattern, text);
    checkOpener(flags, pattern, text, with);
    return 0;
}
