#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "norvalis/asset_bundle.hpp"
#include "webview_shell/app_definition.hpp"

namespace norvalis {

inline constexpr std::string_view kProductName = "Norvalis";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kIdentifier = "com.norvalisco.desktop";

// The hosted application's host as configured at build time (a development host may carry a port).
std::string_view hostedHost();
// "https://<host>/login", the main window's first page.
std::string hostedSignInAddress();
// True when the build accepts a development certificate for the hosted host.
bool isDevelopmentBuild();

wvs::WindowDefinition mainWindowDefinition();
wvs::PermissionAuthority buildPermissionAuthority();
// The window icon: 16x16 RGBA pixels, straight alpha, rows top to bottom (generated from icons/).
std::span<const std::uint8_t, 1024> windowIconPixels();

// Assembles the whole compiled-in definition. Runs once, on the definition worker.
wvs::AppDefinition buildAppDefinition(std::unique_ptr<AssetBundle> assets);

}  // namespace norvalis
