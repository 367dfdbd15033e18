/*
 * Words a search result for display; the limit flag is tested first, so the match count is ignored
 * once the limit is passed.
 */
#include "webview_shell/find_in_page.hpp"

namespace wvs {

std::string findMatchesText(const FindOutcome& outcome) {
    if (outcome.overLimit) return "More than " + std::to_string(kFindMatchLimit) + " matches";
    if (outcome.matches == 0) return "No matches";
    if (outcome.matches == 1) return "1 match";
    return std::to_string(outcome.matches) + " matches";
}

}  // namespace wvs
