/*
 * Turns the host configured at build time into the sign-in address and into the definition of the
 * window that opens on it. The address text is put together anew on each call, and
 * mainWindowDefinition parses it so that the window holds a parsed URL instead of text. A host
 * that makes the address unparsable goes to raiseFatal, so a definition is not returned without a
 * first page.
 */
#include "norvalis/build_config.hpp"
#include "norvalis/definition.hpp"
#include "webview_shell/fatal.hpp"

namespace norvalis {

std::string_view hostedHost() { return build_config::kHostedHost; }
bool isDevelopmentBuild() { return build_config::kDevelopmentBuild; }
std::string hostedSignInAddress() { return "https://" + std::string(hostedHost()) + "/login"; }

// The label "main" is more than a name: access checks match the window patterns of the grants
// against a window's label, so renaming it can take away grants. Designated initialisers must
// follow the declaration order of the struct, so a member moved there has to move here too. The
// start size of 1280 by 800 has to stay at or above the minimum of 1024 by 700.
wvs::WindowDefinition mainWindowDefinition() {
    auto url = wvs::Url::parse(hostedSignInAddress());
    if (!url) wvs::raiseFatal("the hosted sign-in address does not parse: " + url.error());

    // Every member is written out, in declaration order, so the definition reads as the settings table.
    return wvs::WindowDefinition{
        .label = "main",
        .createAtStart = true,
        .address = wvs::ExternalAddress{std::move(*url)},
        .userAgent = std::nullopt,
        .dragDropHandling = true,
        .center = true,
        .x = std::nullopt,
        .y = std::nullopt,
        .width = 1280.0,
        .height = 800.0,
        .minWidth = 1024.0,
        .minHeight = 700.0,
        .maxWidth = std::nullopt,
        .maxHeight = std::nullopt,
        .preventOverflow = std::nullopt,
        .resizable = true,
        .maximizable = true,
        .minimizable = true,
        .closable = true,
        .title = std::string(kProductName),
        .fullscreen = false,
        .focus = true,
        .focusable = true,
        .transparent = false,
        .maximized = false,
        .visible = true,
        .decorations = true,
        .alwaysOnBottom = false,
        .alwaysOnTop = false,
        .visibleOnAllWorkspaces = false,
        .contentProtected = false,
        .skipTaskbar = false,
        .windowClassName = std::nullopt,
        .theme = std::nullopt,
        .titleBarStyle = wvs::TitleBarStyle::Visible,
        .macWindowButtonPosition = std::nullopt,
        .hiddenTitle = false,
        .acceptFirstMouse = false,
        .tabbingIdentifier = std::nullopt,
        .additionalBrowserArgs = std::nullopt,
        .shadow = true,
        .windowEffects = std::nullopt,
        .incognito = false,
        .parent = std::nullopt,
        .proxyUrl = std::nullopt,
        .zoomHotkeysEnabled = false,
        .browserExtensionsEnabled = false,
        .useHttpsScheme = false,
        .devtools = std::nullopt,
        .backgroundColor = std::nullopt,
        .backgroundThrottling = std::nullopt,
        .javascriptDisabled = false,
        .allowLinkPreview = true,
        .disableInputAccessoryView = false,
        .dataDirectory = std::nullopt,
        .dataStoreIdentifier = std::nullopt,
        .scrollBarStyle = wvs::ScrollBarStyle::Default,
        .activityName = std::nullopt,
        .createdByActivityName = std::nullopt,
        .requestedBySceneIdentifier = std::nullopt,
        .generalAutofillEnabled = true,
    };
}

}  // namespace norvalis
