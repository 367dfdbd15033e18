/*
 * Checks that every window has a label and that no two share one, returning the first problem or
 * nothing when the list is sound.
 */
#include <set>

#include "webview_shell/shell.hpp"

namespace wvs {

std::optional<std::string> validateWindowList(const AppDefinition& app) {
    std::set<std::string_view> labels;
    for (const WindowDefinition& window : app.config.app.windows) {
        if (window.label.empty()) return "a window has an empty label";
        if (!labels.insert(window.label).second) return "a window with label `" + window.label + "` already exists";
    }
    return std::nullopt;
}

}  // namespace wvs
