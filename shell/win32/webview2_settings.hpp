#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "webview_shell/app_definition.hpp"
#include "webview_shell/url.hpp"
#include "webview_shell/window_definition.hpp"
#include "win32.hpp"

namespace wvs::win32 {

// The web view's switches as the engine takes them, from a window definition.
struct WebViewSettings {
    BOOL script = TRUE;
    BOOL statusBar = FALSE;  // never: no address shows at the bottom of the page
    BOOL zoomControl = FALSE;
    BOOL devTools = FALSE;   // only when the definition asks for them
    BOOL generalAutofill = TRUE;
};
WebViewSettings webViewSettings(const WindowDefinition& definition);

// Whether a key pressed with or without Ctrl is one of the browser's zoom shortcuts (Ctrl with plus,
// minus or zero, on the main keys or the number pad).
bool isZoomShortcut(UINT virtualKey, bool control);

// The engine's argument text: the definition's (or the shell's default) and, with a proxy, the
// proxy server argument.
std::string browserArguments(std::string arguments, const std::optional<Url>& proxy);


// A document script that runs in the main frame only: the engine adds document scripts to frames too.
std::string mainFrameOnly(std::string_view script);
// The scripts every document gets, as one script that runs them in the given order, each for the
// main frame only.
std::string documentScript(std::span<const std::string> parts);

// Whether a certificate the engine refused may pass all the same: only in a development build,
// only for exactly its configured host, and only when it is exactly its configured certificate
// (compared as DER in base64, whatever the PEM's line breaks).
bool isTrustedDevelopmentCertificate(const std::optional<DevTrustedCertificate>& trusted, std::string_view host,
                                     std::string_view pem);

// Text as a JSON (and so JavaScript) string literal.
std::string jsonString(std::string_view text);

}  // namespace wvs::win32
