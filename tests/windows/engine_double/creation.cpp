// What the runtime answers when the program asks for an environment or a controller: the results
// and delays a scenario gives them, and the profile folder a browser of the runtime still holds.
#include <algorithm>

#include "double.hpp"

namespace wv2double {
namespace {

HRESULT hexResult(const Json& text) { return static_cast<HRESULT>(std::stoul(text.get<std::string>(), nullptr, 16)); }

}  // namespace

void loadCreationPlan(Engine& loaded) {
    const Json& options = loaded.options;
    for (const auto& result : options.value("environmentResults", Json::array()))
        loaded.environmentResults.push_back(hexResult(result));
    for (const auto& result : options.value("controllerResults", Json::array()))
        loaded.controllerResults.push_back(hexResult(result));
    for (const auto& delay : options.value("controllerDelays", Json::array()))
        loaded.controllerDelays.push_back(delay.get<unsigned>());
    // The browser of an earlier run of the program, on the same profile folder, exits this long
    // after the program starts ("exitsAfter", ms of the double's clock), or never without it.
    if (options.contains("previousBrowser")) {
        const Json& previous = options["previousBrowser"];
        const double clock = loaded.clock > 0 ? loaded.clock : 1.0;
        loaded.previousBrowserUntil =
            previous.contains("exitsAfter")
                ? GetTickCount64() + static_cast<ULONGLONG>(previous["exitsAfter"].get<double>() / clock)
                : ~0ULL;
    }
}

HRESULT nextEnvironmentResult() {
    Engine& e = engine();
    // "environmentResult": every creation's.
    if (e.environmentResults.empty()) return optionResult("environmentResult");
    const HRESULT result = e.environmentResults.front();
    e.environmentResults.pop_front();
    return result;
}

ControllerPlan nextControllerPlan() {
    Engine& e = engine();
    ControllerPlan plan;
    if (!e.controllerResults.empty()) {
        plan.result = e.controllerResults.front();
        e.controllerResults.pop_front();
    }
    if (!e.controllerDelays.empty()) {
        plan.delay = e.controllerDelays.front();
        e.controllerDelays.pop_front();
    }
    return plan;
}

bool browserStillOn(const std::string& folder) {
    const Engine& e = engine();
    if (GetTickCount64() < e.previousBrowserUntil) return true;
    return std::find(e.exitingFolders.begin(), e.exitingFolders.end(), folder) != e.exitingFolders.end();
}

}  // namespace wv2double
