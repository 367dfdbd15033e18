#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "webview_shell/asset_provider.hpp"
#include "webview_shell/permissions.hpp"
#include "webview_shell/semver.hpp"
#include "webview_shell/url.hpp"
#include "webview_shell/window_definition.hpp"

namespace wvs {

// ---- security -------------------------------------------------------------------------------

using CspDirectives = std::map<std::string, std::vector<std::string>>;
using ContentSecurityPolicy = std::variant<std::string, CspDirectives>;

// The form of a path scope that can also exclude; the other form, a bare list, has no place for
// denied paths.
struct AllowDenyPaths {
    std::vector<std::filesystem::path> allow;
    std::vector<std::filesystem::path> deny;
};
using PathScope = std::variant<std::vector<std::filesystem::path>, AllowDenyPaths>;

struct AssetProtocolSettings {
    PathScope scope = std::vector<std::filesystem::path>{};
    bool enabled = false;
};

// Carries no data: which alternative the variant holds is the whole setting, and only the isolated
// one needs a folder.
struct DirectMessaging {};
struct IsolatedMessaging {
    std::filesystem::path dir;
};
using MessagingPattern = std::variant<DirectMessaging, IsolatedMessaging>;

struct SecuritySettings {
    // No value and an empty policy are different states. In the map form the directives are
    // iterated in name order, not in the order they were written.
    std::optional<ContentSecurityPolicy> csp;
    std::optional<ContentSecurityPolicy> devCsp;
    bool freezePrototype = false;
    // Holds either a switch or a list of names, so std::get for the wrong one throws; it starts as
    // the bool.
    std::variant<bool, std::vector<std::string>> disableCspModification = false;
    AssetProtocolSettings assetProtocol;
    MessagingPattern pattern = DirectMessaging{};
    std::vector<std::string> enabledProfiles;
    std::optional<std::map<std::string, std::string>> headers;
};

// ---- application ----------------------------------------------------------------------------

struct TrayIconSettings {
    std::optional<std::string> id;
    std::filesystem::path iconPath;
    std::optional<std::string> tooltip;
};

struct AppSettings {
    std::vector<WindowDefinition> windows;
    bool withGlobalScriptInterface = false;
    std::optional<TrayIconSettings> trayIcon;
    bool macOSPrivateApi = false;
    SecuritySettings security;
    bool enableGtkAppId = false;
};

// ---- build ----------------------------------------------------------------------------------

using FrontendDist = std::variant<Url, std::filesystem::path, std::vector<std::filesystem::path>>;

// A certificate that a development build accepts for exactly one host (never set in a release).
struct DevTrustedCertificate {
    std::string host;  // without port
    std::string pem;
};

struct BuildSettings {
    std::optional<FrontendDist> frontendDist;
    std::optional<Url> devUrl;
    std::optional<std::string> runner;
    std::optional<std::string> beforeDevCommand;
    std::optional<std::string> beforeBuildCommand;
    std::optional<std::string> beforeBundleCommand;
    std::optional<std::vector<std::string>> features;
    bool removeUnusedCommands = false;
    std::vector<std::filesystem::path> additionalWatchFolders;
    std::optional<DevTrustedCertificate> devTrustedCertificate;
};

// ---- packaging (read by the packaging tool only) --------------------------------------------

struct AllPackageKinds {};
using PackageKinds = std::variant<AllPackageKinds, std::vector<std::string>>;

struct BundleSettings {
    bool active = false;
    // An empty list is not the same as AllPackageKinds: it names no kind at all.
    PackageKinds targets = AllPackageKinds{};
    std::vector<std::string> icon;
    std::optional<std::string> publisher;
    std::optional<std::string> homepage;
    std::optional<std::string> copyright;
    std::optional<std::string> license;
    std::optional<std::filesystem::path> licenseFile;
    std::optional<std::string> category;
    std::optional<std::string> shortDescription;
    std::optional<std::string> longDescription;
    std::optional<std::vector<std::string>> resources;
    std::optional<std::vector<std::string>> externalBin;
    std::optional<std::vector<std::string>> fileAssociations;
};

// ---- the whole record -----------------------------------------------------------------------

struct Configuration {
    std::optional<std::string> productName;
    std::optional<std::string> mainBinaryName;
    std::optional<std::string> version;
    std::string identifier;
    std::optional<std::string> schema;
    AppSettings app;
    BuildSettings build;
    BundleSettings bundle;
    // Kept as raw JSON under each key, so a wrong shape shows up only where the value is read.
    std::map<std::string, nlohmann::json> plugins;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    // These three are views, unlike the owned name: the text they refer to must outlive this
    // record and its copies.
    std::string_view authors;
    std::string_view description;
    std::string_view packageName;
};

// Raw RGBA pixels (straight alpha, rows top to bottom) referring to constant data.
struct WindowIcon {
    // The largest side a window icon may have on every platform: an icon image on Windows holds at
    // most 256 by 256 pixels, and window managers draw none larger.
    static constexpr std::uint32_t kMaxSide = 256;

    // Not owned: the pixels must stay in place as long as any copy of the icon is used.
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // Whether it holds width x height pixels, each side from 1 to kMaxSide.
    bool wellFormed() const {
        // The zero checks matter because a default icon would otherwise pass, with 0 bytes for 0 x
        // 0. Widening to size_t comes before the multiplication, and the side limit keeps the
        // product small: 32 x 32 needs exactly 4096 bytes, the largest icon 262144.
        return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
               rgba.size() == std::size_t{width} * height * 4;
    }
};

// What is wrong with a window icon, in the words of the line each platform writes on standard error
// before it opens the window without it (a wrong icon is no reason to refuse the program); none
// for a well-formed one.
std::optional<std::string> windowIconFault(const WindowIcon& icon);


struct PermissionAuthority {
    std::map<std::string, PermissionManifest> manifests;
    PermissionTable table;
};

// Everything the shell needs to know about an application, built once and then read-only.
struct AppDefinition {
    Configuration config;
    PackageInfo packageInfo;
    // Sole ownership makes the whole definition movable but not copyable. It is null until a
    // provider is set.
    std::unique_ptr<AssetProvider> assets;
    std::optional<WindowIcon> defaultWindowIcon;
    std::optional<std::vector<std::uint8_t>> appIcon;
    PermissionAuthority permissions;
    std::optional<std::vector<std::string_view>> globalScripts;
};

}  // namespace wvs
