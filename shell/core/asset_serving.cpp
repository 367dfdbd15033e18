/*
 * Turns a request path into asset keys and serves the first one the provider holds. Paths are
 * decoded, normalised and tried in a fixed order that ends at the root page.
 */
#include "webview_shell/asset_serving.hpp"

#include <optional>

#include "webview_shell/media_type.hpp"
#include "webview_shell/text.hpp"

namespace wvs {

// Empty and "." components vanish, so "a//./b/" becomes "/a/b". A ".." is kept as an ordinary
// component and climbs nowhere.
std::string assetKeyFromPath(std::string_view path) {
    std::string key;
    key.reserve(path.size() + 1);
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view component = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (component.empty() || component == ".") continue;
        key += '/';
        key += component;
    }
    return key.empty() ? "/" : key;
}

std::expected<ServedAsset, std::string> serveLocalAsset(const AssetProvider& assets, std::string_view requestPath) {
    if (requestPath.size() > kMaxLocalRequestPath) return std::unexpected("local request path too long");

    // One trailing slash goes before decoding, so "/" ends up empty and is served as index.html.
    if (requestPath.ends_with('/')) requestPath.remove_suffix(1);
    std::string path = *percentDecode(requestPath, PercentDecoding::Lossy);
    if (path.empty()) path = "index.html";
    else if (path.front() == '/') path.erase(0, 1);

    // For "/docs" the order is "/docs", "/docs.html", "/docs/index.html", "/index.html".
    const std::string candidates[] = {
        assetKeyFromPath(path),
        assetKeyFromPath(path + ".html"),
        assetKeyFromPath(path + "/index.html"),
        "/index.html",
    };
    for (const std::string& key : candidates) {
        std::optional<std::vector<std::uint8_t>> bytes = assets.find(key);
        if (!bytes) continue;
        // The content decides the type first; the fallback goes by the requested path, not the key
        // that answered.
        const std::string_view mediaType = sniffMediaType(*bytes).value_or(mediaTypeForPath(path));
        return ServedAsset{key, std::move(*bytes), mediaType};
    }
    return std::unexpected("no local asset answers \"" + std::string(requestPath) + "\"");
}

}  // namespace wvs
