#pragma once

#include <string>
#include <string_view>

namespace wvs {

// The most matches a search in a page counts and highlights; past it the find bar says "more than".
inline constexpr unsigned kFindMatchLimit = 1000;

// What a search in a page found, as the engine reports it.
struct FindOutcome {
    unsigned matches = 0;
    bool overLimit = false;  // more than kFindMatchLimit
};

// The find bar's line about its search: "No matches", "1 match", "12 matches", "More than 1000
// matches".
std::string findMatchesText(const FindOutcome& outcome);

}  // namespace wvs

namespace wvs::scripts {

// The find bar's keeper of the page's selection: a function expression to call with true when the
// bar opens and with false when it closes, in a script world of the shell's own.
std::string_view findSelection();

}  // namespace wvs::scripts
