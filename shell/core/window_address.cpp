/*
 * Sorts a window's configured address into local page, http(s) address or custom scheme, and
 * builds the text to load from it.
 */
#include "webview_shell/window_definition.hpp"

namespace wvs {

WindowAddress classifyWindowAddress(std::string_view text) {
    auto url = Url::parse(text);
    // Whatever does not parse as a URL counts as a path, so "/index.html" loads from the local
    // origin with exactly one slash between.
    if (!url) return LocalPageAddress{std::string(text)};
    if (url->scheme() == "http" || url->scheme() == "https") return ExternalAddress{std::move(*url)};
    return CustomSchemeAddress{std::move(*url)};
}

std::string initialAddress(const WindowAddress& address, const PrivateOrigin& localOrigin) {
    if (const auto* local = std::get_if<LocalPageAddress>(&address)) {
        std::string_view path = local->path;
        while (path.starts_with('/')) path.remove_prefix(1);
        return std::string(localOrigin.origin) + "/" + std::string(path);
    }
    if (const auto* external = std::get_if<ExternalAddress>(&address)) return external->url.serialize();
    return std::get<CustomSchemeAddress>(address).url.serialize();
}

}  // namespace wvs
