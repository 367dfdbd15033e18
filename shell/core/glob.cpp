#include "webview_shell/glob.hpp"

#include <cstdint>

#include "webview_shell/text.hpp"

namespace wvs {
namespace {

struct Decoded {
    char32_t value;
    // Bytes to advance, at least 1, so loops that decode always move forward.
    std::size_t length;
};

// Stray bytes map above the Unicode range so they never equal a real code point.
constexpr char32_t kStrayByteBase = 0x110000;

// One character at the start of a non-empty text: a well-formed sequence, else its first byte
// alone.
Decoded decodeOne(std::string_view text) {
    const Utf8Char c = decodeUtf8(text);
    if (!c.valid) return {kStrayByteBase + c.codePoint, 1};
    return {c.codePoint, c.length};
}

}  // namespace

std::expected<Glob, std::string> Glob::parse(std::string_view pattern, Syntax syntax) {
    const bool wildcards = syntax == Syntax::Wildcards;
    Glob glob;
    glob.pattern_ = std::string(pattern);
    const auto fail = [&](std::string_view why) {
        return std::unexpected("invalid glob pattern `" + std::string(pattern) + "`: " + std::string(why));
    };

    std::size_t i = 0;
    bool onlyLiterals = true;
    std::string literalText;
    // Reads one pattern character, honouring "\" escapes.
    const auto readChar = [&](char32_t& out) -> bool {
        if (wildcards && pattern[i] == '\\') {
            if (++i == pattern.size()) return false;
        }
        const Decoded d = decodeOne(pattern.substr(i));
        out = d.value;
        i += d.length;
        return true;
    };

    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '*') {
            while (i < pattern.size() && pattern[i] == '*') ++i;
            glob.tokens_.push_back(Token{.kind = Token::AnyRun});
        } else if (wildcards && c == '?') {
            ++i;
            glob.tokens_.push_back(Token{.kind = Token::AnyOne});
        } else if (wildcards && c == '[') {
            Token token{.kind = Token::Class};
            ++i;
            if (i < pattern.size() && pattern[i] == '!') {
                token.negated = true;
                ++i;
            }
            bool first = true;
            bool closed = false;
            while (i < pattern.size()) {
                if (pattern[i] == ']' && !first) {
                    ++i;
                    closed = true;
                    break;
                }
                first = false;
                char32_t from;
                if (!readChar(from)) return fail("trailing escape");
                char32_t to = from;
                // "-" between two characters makes a range; before "]" it is literal.
                if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
                    ++i;
                    if (!readChar(to)) return fail("trailing escape");
                    if (to < from) return fail("inverted range in character class");
                }
                token.ranges.emplace_back(from, to);
            }
            if (!closed) return fail("unclosed character class");
            glob.tokens_.push_back(std::move(token));
        } else {
            Token token{.kind = Token::Literal};
            const std::size_t start = wildcards && pattern[i] == '\\' ? i + 1 : i;
            if (!readChar(token.literal)) return fail("trailing escape");
            // Lone bytes kept apart by an escape ("\xC3\\\xA9") would join into one character
            // in a plain comparison.
            if (token.literal >= kStrayByteBase) onlyLiterals = false;
            literalText.append(pattern.substr(start, i - start));
            glob.tokens_.push_back(std::move(token));
            continue;
        }
        onlyLiterals = false;
    }
    if (onlyLiterals) glob.exact_ = std::move(literalText);
    return glob;
}

bool Glob::tokenMatches(const Token& token, char32_t c) {
    switch (token.kind) {
        case Token::Literal:
            return token.literal == c;
        case Token::AnyOne:
            return true;
        case Token::Class: {
            bool inClass = false;
            for (const auto& [from, to] : token.ranges) {
                if (c >= from && c <= to) {
                    inClass = true;
                    break;
                }
            }
            // A negated class matches exactly when no range holds the character.
            return inClass != token.negated;
        }
        // matches deals with star tokens itself before it calls this.
        case Token::AnyRun:
            break;
    }
    return false;
}

bool Glob::matches(std::string_view text) const {
    if (exact_) return text == *exact_;
    // Greedy scan that, on a mismatch, lets the latest star swallow one more character. Earlier
    // stars never need revisiting because every other token takes exactly one character.
    std::size_t t = 0, p = 0;
    // starToken is the token after the latest star, and starText is where the text left over by
    // that star begins. With "*ab" on "aab", "a" matches at 0 but "b" fails at 1; starText moves
    // to 1, and "ab" then matches to the end.
    std::size_t starToken = std::string_view::npos, starText = 0;
    while (t < text.size()) {
        if (p < tokens_.size() && tokens_[p].kind == Token::AnyRun) {
            starToken = ++p;
            starText = t;
            continue;
        }
        // Tokens may run out while text remains; that counts as a mismatch, so the latest star has
        // to take more.
        if (p < tokens_.size()) {
            const Decoded d = decodeOne(text.substr(t));
            if (tokenMatches(tokens_[p], d.value)) {
                ++p;
                t += d.length;
                continue;
            }
        }
        if (starToken == std::string_view::npos) return false;
        p = starToken;
        // starText is never beyond t, which is still inside the text here, so decodeOne gets at
        // least one byte. Advancing by whole characters keeps the retry from starting in the
        // middle of one.
        starText += decodeOne(text.substr(starText)).length;
        t = starText;
    }
    while (p < tokens_.size() && tokens_[p].kind == Token::AnyRun) ++p;
    // With the text used up, trailing stars match nothing, but other tokens left over still need a
    // character, so the match fails.
    return p == tokens_.size();
}

}  // namespace wvs
