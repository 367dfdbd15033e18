#pragma once

#include <optional>
#include <string>
#include <vector>

#include "webview_shell/navigation_rule.hpp"

namespace wvs::scripts {

// Loads frames of the document again; "@FRAMES@" is filled with their list.
std::string_view frameRecovery();

}  // namespace wvs::scripts

namespace wvs {

// A frame whose renderer went away, as the engine names it: its name attribute and the address of
// the document it showed.
struct FailedFrame {
    std::string name;
    std::string source;
};

// The script, run in the main frame, that loads the failed frames' documents again in their frame
// elements (found by name, else by address), where the engine left an error page. Frames whose
// address the navigation rule would not put in a frame are left as they are; none left: no script.
std::optional<std::string> frameRecoveryScript(const std::vector<FailedFrame>& frames, const NavigationRule& rule);

}  // namespace wvs
