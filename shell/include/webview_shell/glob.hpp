#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wvs {

// A glob pattern matched against a whole text, case-sensitively. "*" (and "**") matches any run of
// characters, "/" included, and the empty run; "?" matches one character; "[abc]", "[a-z]" and
// "[!a-z]" match one character of a class ("]" first in a class and "-" first or last are
// literal); "\" takes the next character literally. A character is one UTF-8 code point; a byte
// that is not part of a well-formed sequence counts as one character of its own. Parsing fails on
// an unclosed or inverted class and on a trailing "\".
//
// Matching takes at most (text length x pattern length) steps, however many stars the pattern has.
class Glob {
public:
    // Which characters of a pattern are special: all of the above, or "*" alone (every other
    // character, "?", "[" and "\" included, stands for itself, and parsing never fails).
    enum class Syntax { Wildcards, StarsOnly };
    static std::expected<Glob, std::string> parse(std::string_view pattern, Syntax syntax = Syntax::Wildcards);

    bool matches(std::string_view text) const;
    const std::string& pattern() const { return pattern_; }

private:
    struct Token {
        enum Kind { Literal, AnyRun, AnyOne, Class } kind;
        char32_t literal = 0;
        bool negated = false;
        std::vector<std::pair<char32_t, char32_t>> ranges{};
    };
    std::string pattern_;
    std::vector<Token> tokens_;
    // Set when the pattern has no wildcard or class (the usual window label): a plain comparison.
    std::optional<std::string> exact_;
    static bool tokenMatches(const Token& token, char32_t c);
};

}  // namespace wvs
