/*
 * Assembles the compiled-in definition from constants, generated data and the asset bundle handed
 * in. Settings are filled in as separate parts, moved into one configuration, and joined with the
 * package information, icon, permissions and global scripts. Text that fails to parse ends the
 * build through raiseFatal instead of yielding a partial definition.
 */
#include "norvalis/build_config.hpp"
#include "norvalis/definition.hpp"
#include "webview_shell/fatal.hpp"
#include "webview_shell/page_scripts.hpp"

namespace norvalis {
namespace {

// The dereference at the end relies on raiseFatal not returning.
wvs::SemVer parseVersion(std::string_view text) {
    auto version = wvs::SemVer::parse(text);
    if (!version) wvs::raiseFatal("the version text does not parse: " + version.error());
    return *version;
}

// An empty result means that no extra certificate is trusted, which is the case for each build not
// marked as a development build. The certificate is tied to the host taken from the sign-in
// address, so changing that address moves the trust with it.
std::optional<wvs::DevTrustedCertificate> devCertificate() {
    if (!build_config::kDevelopmentBuild) return std::nullopt;
    auto url = wvs::Url::parse(hostedSignInAddress());
    if (!url) return std::nullopt;
    return wvs::DevTrustedCertificate{.host = url->host(), .pem = std::string(build_config::kDevTrustedCertPem)};
}

}  // namespace

wvs::AppDefinition buildAppDefinition(std::unique_ptr<AssetBundle> assets) {
    // Identity.
    std::string productName(kProductName);
    std::string version(kVersion);
    // This string is used once and moved into the configuration, while the product name and
    // version are copied there because the package information needs them again.
    std::string identifier(kIdentifier);

    // The window list.
    wvs::AppSettings app;
    app.windows.push_back(mainWindowDefinition());
    app.withGlobalScriptInterface = true;

    // Development address and front-end folder.
    auto devUrl = wvs::Url::parse(hostedSignInAddress());
    // This check must come before the move below, which takes the parsed address out of devUrl.
    if (!devUrl) wvs::raiseFatal("the development address does not parse: " + devUrl.error());
    wvs::BuildSettings build;
    build.frontendDist = std::filesystem::path("../dist");
    build.devUrl = std::move(*devUrl);
    build.devTrustedCertificate = devCertificate();

    // Packaging; every security setting keeps the values of SecuritySettings' initialisers.
    wvs::BundleSettings bundle;
    bundle.active = true;
    bundle.targets = wvs::AllPackageKinds{};
    bundle.icon = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                   "icons/icon.ico"};

    // The configuration.
    wvs::Configuration config{
        .productName = productName,
        .mainBinaryName = std::nullopt,
        .version = version,
        .identifier = std::move(identifier),
        .schema = std::nullopt,
        .app = std::move(app),
        .build = std::move(build),
        .bundle = std::move(bundle),
        .plugins = {},
    };

    // Content and package information.
    std::unique_ptr<wvs::AssetProvider> content = std::move(assets);
    // The version is parsed from the same text the configuration carries, so the two cannot drift
    // apart.
    wvs::PackageInfo packageInfo{
        .name = productName,
        .version = parseVersion(version),
        .authors = "you",
        .description = "A desktop window for the hosted application",
        .packageName = "norvalis-windows",
    };

    // Permissions, then the record.
    return wvs::AppDefinition{
        .config = std::move(config),
        .packageInfo = std::move(packageInfo),
        .assets = std::move(content),
        .defaultWindowIcon = wvs::WindowIcon{.rgba = windowIconPixels(), .width = 16, .height = 16},
        .appIcon = std::nullopt,
        .permissions = buildPermissionAuthority(),
        .globalScripts = std::vector<std::string_view>{wvs::scripts::globalApi(), wvs::scripts::openerGlobalApi()},
    };
}

}  // namespace norvalis
