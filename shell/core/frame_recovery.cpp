#include "webview_shell/frame_recovery.hpp"

#include <nlohmann/json.hpp>

namespace wvs {

std::optional<std::string> frameRecoveryScript(const std::vector<FailedFrame>& frames, const NavigationRule& rule) {
    nlohmann::json list = nlohmann::json::array();
    for (const FailedFrame& frame : frames) {
        if (!rule.allows({frame.source, NavigationTarget::Frame})) continue;
        list.push_back({{"name", frame.name}, {"source", frame.source}});
    }
    if (list.empty()) return std::nullopt;
    std::string script(scripts::frameRecovery());
    // Everything outside ASCII escaped: no name or address can end the literal or the script.
    const std::string literal = list.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    if (const auto at = script.find("@FRAMES@"); at != std::string::npos) script.replace(at, 8, literal);
    return script;
}

}  // namespace wvs
