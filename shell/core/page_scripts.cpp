/*
 * Builds the list of scripts for a window's documents: the bridge script with its placeholders
 * filled in, then the global scripts if they are switched on, then those of each plugin in the
 * order of the configuration.
 */
#include "webview_shell/page_scripts.hpp"

#include <nlohmann/json.hpp>

#include "webview_shell/app_definition.hpp"
#include "webview_shell/shell.hpp"

namespace wvs {
namespace {

std::string replaceOnce(std::string text, std::string_view placeholder, std::string_view value) {
    // Only the first occurrence is replaced, and text without the placeholder comes back
    // unchanged.
    if (auto at = text.find(placeholder); at != std::string::npos) text.replace(at, placeholder.size(), value);
    return text;
}

}  // namespace

std::string fillBridgeScript(std::string_view bootstrap, std::string_view keyHex, std::string_view windowLabel,
                             bool takesFileDrops) {
    // The label as a JSON string with everything outside ASCII escaped, so that no byte of it can
    // end the literal or the script.
    const nlohmann::json label = std::string(windowLabel);
    // The key is put between quotation marks without escaping, so it must contain nothing that
    // needs it, as hexadecimal digits do not.
    std::string filled = replaceOnce(std::string(bootstrap), "@KEY@", "\"" + std::string(keyHex) + "\"");
    filled = replaceOnce(std::move(filled), "@WINDOW_LABEL@", label.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
    return replaceOnce(std::move(filled), "@FILE_DROPS@", takesFileDrops ? "true" : "false");
}

std::vector<std::string> documentScriptsFor(std::string_view bootstrap, std::string_view keyHex,
                                            std::string_view windowLabel, const AppDefinition& app,
                                            const ShellConfig& config) {
    std::vector<std::string> scripts;
    // Stays false for a label that no window definition has; if several share it, the last one
    // decides.
    bool takesFileDrops = false;
    for (const WindowDefinition& window : app.config.app.windows)
        if (window.label == windowLabel) takesFileDrops = window.dragDropHandling;
    scripts.push_back(fillBridgeScript(bootstrap, keyHex, windowLabel, takesFileDrops));
    // The pointer is tested before it is followed, so an application without global scripts adds
    // none. Each script is copied into a string that the result owns.
    if (app.config.app.withGlobalScriptInterface && app.globalScripts)
        for (std::string_view script : *app.globalScripts) scripts.emplace_back(script);
    for (const auto& plugin : config.plugins())
        for (std::string_view script : plugin->initializationScripts()) scripts.emplace_back(script);
    return scripts;
}

}  // namespace wvs
