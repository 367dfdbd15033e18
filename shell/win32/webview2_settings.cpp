/*
 * Turns the shell's definitions and texts into the values the engine takes, and decides which keys
 * zoom and which refused certificates pass. The functions work from their arguments alone: they
 * share no state and need no order of calls. Script parts are wrapped one by one and then joined,
 * and both sides of a certificate comparison go through the same PEM reduction.
 */
#include "webview2_settings.hpp"

#include <nlohmann/json.hpp>

#include "webview_shell/local_origin.hpp"

namespace wvs::win32 {

WebViewSettings webViewSettings(const WindowDefinition& d) {
    return WebViewSettings{
        .script = d.javascriptDisabled ? FALSE : TRUE,
        .statusBar = FALSE,
        .zoomControl = d.zoomHotkeysEnabled ? TRUE : FALSE,
        .devTools = d.devtools.value_or(false) ? TRUE : FALSE,
        .generalAutofill = d.generalAutofillEnabled ? TRUE : FALSE,
    };
}

bool isZoomShortcut(UINT key, bool control) {
    if (!control) return false;
    switch (key) {
        case VK_OEM_PLUS:
        case VK_OEM_MINUS:
        case VK_ADD:
        case VK_SUBTRACT:
        // The virtual-key codes of the main digit keys equal their ASCII characters, so the
        // literal matches the key itself.
        case '0':
        case VK_NUMPAD0:
            return true;
        default:
            return false;
    }
}

std::string browserArguments(std::string arguments, const std::optional<Url>& proxy) {
    if (proxy) {
        // The space goes in only between arguments: "--a" becomes "--a --proxy-server=...", while
        // empty text gains no leading space.
        if (!arguments.empty()) arguments += ' ';
        arguments += "--proxy-server=" + proxy->serialize();
    }
    return arguments;
}

std::string mainFrameOnly(std::string_view script) {
    // A block rather than a function, so that the script's top-level declarations stay global;
    // the line breaks keep a trailing line comment from swallowing the brace.
    std::string out = "if (window === window.top) {\n";
    out += script;
    out += "\n}\n";
    return out;
}

std::string documentScript(std::span<const std::string> parts) {
    std::string out;
    // Joined into one script, the parts run in order, and an uncaught exception in one also ends
    // those after it.
    for (const std::string& part : parts) out += mainFrameOnly(part);
    return out;
}

namespace {

// The base64 text of the first certificate in PEM text, without its armour lines and line breaks.
std::string pemBody(std::string_view pem) {
    constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----", kEnd = "-----END CERTIFICATE-----";
    const std::size_t begin = pem.find(kBegin);
    if (begin == std::string_view::npos) return {};
    pem.remove_prefix(begin + kBegin.size());
    // Searched after the begin line has been cut off, so an end line standing before it cannot
    // match. Text lacking either line gives an empty body.
    const std::size_t end = pem.find(kEnd);
    if (end == std::string_view::npos) return {};
    std::string body;
    for (char c : pem.substr(0, end))
        if (c != '\r' && c != '\n' && c != ' ' && c != '\t') body.push_back(c);
    return body;
}

}  // namespace

bool isTrustedDevelopmentCertificate(const std::optional<DevTrustedCertificate>& trusted, std::string_view host,
                                     std::string_view pem) {
    // The host is compared byte for byte, so a difference in letter case is a mismatch.
    if (!trusted || trusted->host.empty() || host != trusted->host) return false;
    const std::string expected = pemBody(trusted->pem);
    // Without the test for empty, two texts that hold no certificate would both reduce to nothing
    // and compare equal.
    return !expected.empty() && pemBody(pem) == expected;
}

std::string jsonString(std::string_view text) {
    return nlohmann::json(std::string(text)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace wvs::win32
