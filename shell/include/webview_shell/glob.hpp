#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace wvs {

// A glob pattern matched against a whole text, case-sensitively. "*" (and "**") matches any run of
// characters, "/" included, and the empty run; "?" matches one character; "[abc]", "[a-z]" and
// "[!a-z]" match one character of a class; "\" takes the next character literally. Parsing fails
// on an unclosed or inverted class and on a trailing "\".
class Glob {
public:
    static std::expected<Glob, std::string> parse(std::string_view pattern);

    bool matches(std::string_view text) const;
    const std::string& pattern() const { return pattern_; }

private:
    struct Token {
        enum Kind { Literal, AnyRun, AnyOne, Class } kind;
        char literal = 0;
        bool negated = false;
        std::vector<std::pair<char, char>> ranges;
    };
    std::string pattern_;
    std::vector<Token> tokens_;
    bool tokenMatches(const Token& token, char c) const;
};

}  // namespace wvs
