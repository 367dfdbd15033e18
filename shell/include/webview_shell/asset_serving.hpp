#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "webview_shell/asset_provider.hpp"

namespace wvs {

// One answer at the local origin.
struct ServedAsset {
    std::string key;  // the key that hit
    std::vector<std::uint8_t> bytes;
    std::string_view mediaType;
};

// Longer request paths are refused before any work is done on them.
inline constexpr std::size_t kMaxLocalRequestPath = 16 * 1024;

// Answers a request path (as it appears in the address, percent-encoded, without query; decoded
// as PercentDecoding::Lossy decodes) from the provider alone; nothing outside the provider is read. On a miss the path is tried with ".html"
// and "/index.html" appended, then as the root page "/index.html". Fails only for an over-long
// path or when the provider has no root page.
// No content security policy is added to HTML pages.
std::expected<ServedAsset, std::string> serveLocalAsset(const AssetProvider& assets, std::string_view requestPath);

// "/" followed by the path's non-empty components other than ".", joined by "/". ".." is kept as
// a plain component: keys name table entries, never files.
std::string assetKeyFromPath(std::string_view path);

}  // namespace wvs
