/*
 * Pins the values the application is built with, so that a changed setting shows up as a failing
 * row or check. The main window's settings are turned into text by show and showAddress and
 * compared in one table. The identity, packaging and security settings are compared directly on
 * the definition that buildAppDefinition returns. The last test covers the window icon, both the
 * program's own and made-up ones around the size limit.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <sstream>
#include <vector>

#include "norvalis/definition.hpp"

namespace {

// Renders a setting so that one table can hold settings of every type.
template <typename T>
std::string show(const T& value) {
    // The order of the branches matters, as the first that fits the type is taken. An optional is
    // unwrapped and shown again by its content, so an optional bool holding true gives "on" and an
    // empty one "not set".
    std::ostringstream out;
    if constexpr (std::is_same_v<T, bool>) {
        // Tested before the general stream branch, which would take a bool as well and print 1 or
        // 0.
        out << (value ? "on" : "off");
    } else if constexpr (requires { value.has_value(); }) {
        if (!value) return "not set";
        return show(*value);
    } else if constexpr (std::is_enum_v<T>) {
        // A scoped enum has no stream operator of its own; without this branch it would end up as
        // "set" and a changed value would go unnoticed.
        out << "enum " << static_cast<int>(value);
    } else if constexpr (requires { out << value; }) {
        // Default stream formatting drops a zero fraction, so 1280.0 is shown as "1280" whether
        // the setting is a whole number or a double.
        out << value;
    } else {
        // For types that cannot be printed. The text still differs from "not set", so a row
        // expecting an empty setting fails once one is given.
        out << "set";
    }
    return out.str();
}

// Other kinds of address share one text, which is enough here because the expected value is an
// external one with its full URL.
std::string showAddress(const wvs::WindowAddress& address) {
    if (const auto* external = std::get_if<wvs::ExternalAddress>(&address)) return "external " + external->url.serialize();
    return "not external";
}

// To add a setting, give it a row with the next number and raise the count checked below the
// table.
TEST(Definition, MainWindowSettingsInDeclaredOrder) {
    const wvs::WindowDefinition w = norvalis::mainWindowDefinition();
    // Built from hostedHost, so the row follows the configured host while the scheme and the path
    // stay fixed.
    const std::string signIn = "external https://" + std::string(norvalis::hostedHost()) + "/login";
    const struct {
        // Used only in the failure message, to find the row that differs.
        int number;
        std::string actual;
        std::string expected;
    } rows[] = {
        {1, show(w.label), "main"},
        {2, show(w.createAtStart), "on"},
        {3, showAddress(w.address), signIn},
        {4, show(w.userAgent), "not set"},
        {5, show(w.dragDropHandling), "on"},
        {6, show(w.center), "on"},
        {7, show(w.x), "not set"},
        {8, show(w.y), "not set"},
        {9, show(w.width), "1280"},
        {10, show(w.height), "800"},
        {11, show(w.minWidth), "1024"},
        {12, show(w.minHeight), "700"},
        {13, show(w.maxWidth), "not set"},
        {14, show(w.maxHeight), "not set"},
        {15, show(w.preventOverflow), "not set"},
        {16, show(w.resizable), "on"},
        {17, show(w.maximizable), "on"},
        {18, show(w.minimizable), "on"},
        {19, show(w.closable), "on"},
        {20, show(w.title), "Norvalis"},
        {21, show(w.fullscreen), "off"},
        {22, show(w.focus), "on"},
        {23, show(w.focusable), "on"},
        {24, show(w.transparent), "off"},
        {25, show(w.maximized), "off"},
        {26, show(w.visible), "on"},
        {27, show(w.decorations), "on"},
        {28, show(w.alwaysOnBottom), "off"},
        {29, show(w.alwaysOnTop), "off"},
        {30, show(w.visibleOnAllWorkspaces), "off"},
        {31, show(w.contentProtected), "off"},
        {32, show(w.skipTaskbar), "off"},
        {33, show(w.windowClassName), "not set"},
        {34, show(w.theme), "not set"},
        {35, show(w.titleBarStyle), show(wvs::TitleBarStyle::Visible)},
        {36, show(w.macWindowButtonPosition), "not set"},
        {37, show(w.hiddenTitle), "off"},
        {38, show(w.acceptFirstMouse), "off"},
        {39, show(w.tabbingIdentifier), "not set"},
        {40, show(w.additionalBrowserArgs), "not set"},
        {41, show(w.shadow), "on"},
        {42, show(w.windowEffects), "not set"},
        {43, show(w.incognito), "off"},
        {44, show(w.parent), "not set"},
        {45, show(w.proxyUrl), "not set"},
        {46, show(w.zoomHotkeysEnabled), "off"},
        {47, show(w.browserExtensionsEnabled), "off"},
        {48, show(w.useHttpsScheme), "off"},
        {49, show(w.devtools), "not set"},
        {50, show(w.backgroundColor), "not set"},
        {51, show(w.backgroundThrottling), "not set"},
        {52, show(w.javascriptDisabled), "off"},
        {53, show(w.allowLinkPreview), "on"},
        {54, show(w.disableInputAccessoryView), "off"},
        {55, show(w.dataDirectory), "not set"},
        {56, show(w.dataStoreIdentifier), "not set"},
        {57, show(w.scrollBarStyle), show(wvs::ScrollBarStyle::Default)},
        {58, show(w.activityName), "not set"},
        {59, show(w.createdByActivityName), "not set"},
        {60, show(w.requestedBySceneIdentifier), "not set"},
        {61, show(w.generalAutofillEnabled), "on"},
    };
    // Notices a row added or removed without the count being changed along with it.
    ASSERT_EQ(std::size(rows), 61u);
    for (const auto& row : rows) EXPECT_EQ(row.actual, row.expected) << "setting #" << row.number;

    // The address is stored parsed: no port, query or fragment.
    const auto& url = std::get<wvs::ExternalAddress>(w.address).url;
    // std::get throws if the window's address is not an external one, which ends the test as a
    // failure before these checks.
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.path(), "/login");
    EXPECT_FALSE(url.query());
    EXPECT_FALSE(url.fragment());
}

// Builds the whole definition, unlike the test above, which asks for the main window alone.
TEST(Definition, IdentityPackagingAndSecurity) {
    const wvs::AppDefinition app = norvalis::buildAppDefinition(std::make_unique<norvalis::AssetBundle>());
    const wvs::Configuration& c = app.config;
    EXPECT_EQ(c.productName, "Norvalis");
    EXPECT_EQ(c.version, "0.1.0");
    EXPECT_EQ(c.identifier, "com.norvalisco.desktop");
    EXPECT_FALSE(c.mainBinaryName);
    EXPECT_FALSE(c.schema);
    // Stops the test here if the count is wrong, because the next line reads the first element.
    ASSERT_EQ(c.app.windows.size(), 1u);
    EXPECT_EQ(c.app.windows[0].label, "main");
    EXPECT_TRUE(c.app.withGlobalScriptInterface);
    EXPECT_FALSE(c.app.trayIcon);
    EXPECT_FALSE(c.app.macOSPrivateApi);
    EXPECT_FALSE(c.app.enableGtkAppId);
    EXPECT_TRUE(c.plugins.empty());

    const wvs::SecuritySettings& s = c.app.security;
    EXPECT_FALSE(s.csp);
    EXPECT_FALSE(s.devCsp);
    EXPECT_FALSE(s.freezePrototype);
    // std::get also checks the kind of value held: it throws if the setting holds something other
    // than a plain bool.
    EXPECT_EQ(std::get<bool>(s.disableCspModification), false);
    EXPECT_FALSE(s.assetProtocol.enabled);
    EXPECT_TRUE(std::get<std::vector<std::filesystem::path>>(s.assetProtocol.scope).empty());
    EXPECT_TRUE(std::holds_alternative<wvs::DirectMessaging>(s.pattern));
    EXPECT_TRUE(s.enabledProfiles.empty());
    EXPECT_FALSE(s.headers);

    EXPECT_EQ(std::get<std::filesystem::path>(*c.build.frontendDist), "../dist");
    // The development address has to be the same sign-in address that the program gives out
    // through hostedSignInAddress.
    EXPECT_EQ(c.build.devUrl->serialize(), norvalis::hostedSignInAddress());
    // One check for the whole group: it fails as soon as one of them is set, without telling
    // which.
    EXPECT_FALSE(c.build.runner || c.build.beforeDevCommand || c.build.beforeBuildCommand ||
                 c.build.beforeBundleCommand || c.build.features);
    EXPECT_FALSE(c.build.removeUnusedCommands);
    EXPECT_TRUE(c.build.additionalWatchFolders.empty());
    // The certificate has to be present in a development build and absent in others, so this line
    // holds for both kinds of build.
    EXPECT_EQ(c.build.devTrustedCertificate.has_value(), norvalis::isDevelopmentBuild());

    EXPECT_TRUE(c.bundle.active);
    EXPECT_TRUE(std::holds_alternative<wvs::AllPackageKinds>(c.bundle.targets));
    EXPECT_EQ(c.bundle.icon, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                       "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"}));
    EXPECT_FALSE(c.bundle.publisher || c.bundle.homepage || c.bundle.copyright || c.bundle.license ||
                 c.bundle.category || c.bundle.shortDescription || c.bundle.longDescription);

    EXPECT_EQ(app.packageInfo.name, "Norvalis");
    // The two empty parts at the end are compared too, so a version with a suffix would not be
    // equal to 0.1.0.
    EXPECT_EQ(app.packageInfo.version, (wvs::SemVer{0, 1, 0, {}, {}}));
    EXPECT_EQ(app.packageInfo.version.toString(), "0.1.0");
    EXPECT_EQ(app.packageInfo.authors, "you");
    EXPECT_EQ(app.packageInfo.packageName, "norvalis-windows");
    EXPECT_FALSE(app.packageInfo.description.empty());

    EXPECT_TRUE(app.assets);
    // Separate from defaultWindowIcon, which the icon test below expects to be set.
    EXPECT_FALSE(app.appIcon);
    // Has to hold before the next line reads the size through it.
    ASSERT_TRUE(app.globalScripts);
    EXPECT_EQ(app.globalScripts->size(), 2u);
}

// One limit for every platform's window icon: the program's own fits it, and what does not is
// refused before a platform is asked to draw it.
TEST(WindowIcon, IsWidthByHeightPixelsUpTo256OnASide) {
    const wvs::AppDefinition app = norvalis::buildAppDefinition(std::make_unique<norvalis::AssetBundle>());
    ASSERT_TRUE(app.defaultWindowIcon);
    EXPECT_TRUE(app.defaultWindowIcon->wellFormed());
    // One buffer serves all rows, as an icon here only views its pixels. It holds 257 * 4 * 257 =
    // 264196 bytes, more than the 262144 of the largest row, so first() stays within it; a larger
    // row needs a larger buffer.
    const std::vector<std::uint8_t> pixels(257 * 4 * 257);
    // Each refused row breaks one rule: 257x1 and 1x257 have the right number of bytes but a side
    // over the limit, 16x16 is one byte short of 1024, and 0x0 matches its zero bytes yet has no
    // pixels.
    const struct {
        std::uint32_t width, height;
        std::size_t bytes;
        bool wellFormed;
    } rows[] = {
        {1, 1, 4, true},   {256, 256, 256 * 256 * 4, true}, {257, 1, 257 * 4, false}, {1, 257, 257 * 4, false},
        {16, 16, 16 * 16 * 4 - 1, false}, {0, 0, 0, false},
    };
    for (const auto& row : rows) {
        const wvs::WindowIcon icon{.rgba = std::span(pixels).first(row.bytes), .width = row.width, .height = row.height};
        EXPECT_EQ(icon.wellFormed(), row.wellFormed) << row.width << "x" << row.height << ", " << row.bytes << " bytes";
        // Both platforms say what is wrong, the same way, and go on without it.
        const auto fault = wvs::windowIconFault(icon);
        // The fault text and wellFormed have to agree: a text exactly when the icon is refused.
        EXPECT_EQ(fault.has_value(), !row.wellFormed);
        if (fault)
            EXPECT_EQ(*fault, "the window icon holds " + std::to_string(row.bytes) + " bytes for " + std::to_string(row.width) +
                                  "x" + std::to_string(row.height) +
                                  " RGBA pixels, each side at most 256; the window has no icon of its own");
    }
}

}  // namespace
