/*
 * Puts into words what is wrong with a badly formed icon, giving its byte count beside its claimed
 * size, and returns nothing for a well-formed one.
 */
#include "webview_shell/app_definition.hpp"

namespace wvs {

std::optional<std::string> windowIconFault(const WindowIcon& icon) {
    if (icon.wellFormed()) return std::nullopt;
    return "the window icon holds " + std::to_string(icon.rgba.size()) + " bytes for " + std::to_string(icon.width) +
           "x" + std::to_string(icon.height) + " RGBA pixels, each side at most " +
           std::to_string(WindowIcon::kMaxSide) + "; the window has no icon of its own";
}

}  // namespace wvs
