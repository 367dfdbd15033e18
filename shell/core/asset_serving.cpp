/*
 * Turns the path of a local request into bytes and a media type. serveLocalAsset decodes the path,
 * derives candidate keys from it and takes the first one the provider knows, ending with the root
 * page. Decoding does not fail: broken escapes stay as text and invalid UTF-8 becomes replacement
 * characters, so an odd path simply matches no key of its own.
 */
#include "webview_shell/asset_serving.hpp"

#include <optional>

#include "webview_shell/media_type.hpp"
#include "webview_shell/url.hpp"

namespace wvs {
namespace {

// Length of the valid UTF-8 sequence at the start of bytes, or 0 when it is not one. With 0,
// *invalid receives the length of the maximal subpart to replace (at least 1).
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t* invalid) {
    // The first byte is read unchecked, so bytes must not be empty; the loop in replaceInvalidUtf8
    // ensures that.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = b(0);
    std::size_t need = 0;
    unsigned char low = 0x80, high = 0xbf;  // range of the first continuation byte
    if (lead < 0x80) return 1;
    if (lead >= 0xc2 && lead <= 0xdf) need = 1;
    else if (lead >= 0xe0 && lead <= 0xef) {
        need = 2;
        if (lead == 0xe0) low = 0xa0;   // overlong
        if (lead == 0xed) high = 0x9f;  // surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        need = 3;
        if (lead == 0xf0) low = 0x90;   // overlong
        if (lead == 0xf4) high = 0x8f;  // above U+10FFFF
    } else {
        *invalid = 1;
        return 0;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        // A missing byte fails like a wrong one, so the reported length stays within the input.
        // For E2 82 41 the check fails at i = 2: the first two bytes become one replacement
        // character and 41 is read again as a letter.
        const bool ok = i < bytes.size() && (i == 1 ? (b(i) >= low && b(i) <= high) : (b(i) >= 0x80 && b(i) <= 0xbf));
        if (!ok) {
            *invalid = i;
            return 0;
        }
    }
    return need + 1;
}

std::string replaceInvalidUtf8(std::string_view bytes) {
    static constexpr std::string_view kReplacement = "\xef\xbf\xbd";
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        std::size_t invalid = 0;
        if (const std::size_t n = utf8SequenceLength(bytes, &invalid)) {
            out.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
        } else {
            out.append(kReplacement);
            bytes.remove_prefix(invalid);
        }
    }
    return out;
}

}  // namespace

std::string percentDecodeLossy(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Decoding is a single pass, so "%252F" becomes "%2F" and not a slash. A "%" without two
        // hex digits behind it is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 && hexDigitValue(text[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2])));
            i += 2;
        } else {
            bytes.push_back(text[i]);
        }
    }
    return replaceInvalidUtf8(bytes);
}

// Empty and "." components are dropped and the rest get one leading slash each, so "a//./b"
// becomes "/a/b"; a path with nothing left gives "/".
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
    // The limit applies to the raw path, before any decoding work or allocation.
    if (requestPath.size() > kMaxLocalRequestPath) return std::unexpected("local request path too long");

    // One trailing slash is dropped, so "/" becomes empty and then "index.html", while "/docs/"
    // becomes "docs" and is tried as "/docs", "/docs.html" and "/docs/index.html" before the root
    // page.
    if (requestPath.ends_with('/')) requestPath.remove_suffix(1);
    std::string path = percentDecodeLossy(requestPath);
    if (path.empty()) path = "index.html";
    else if (path.front() == '/') path.erase(0, 1);

    const std::string candidates[] = {
        assetKeyFromPath(path),
        assetKeyFromPath(path + ".html"),
        assetKeyFromPath(path + "/index.html"),
        "/index.html",
    };
    for (const std::string& key : candidates) {
        std::optional<std::vector<std::uint8_t>> bytes = assets.find(key);
        if (!bytes) continue;
        // The content decides the type, and the path only when sniffing gives no result. This has
        // to happen before the bytes are moved into the answer.
        const std::string_view mediaType = sniffMediaType(*bytes).value_or(mediaTypeForPath(path));
        return ServedAsset{key, std::move(*bytes), mediaType};
    }
    return std::unexpected("no local asset answers \"" + std::string(requestPath) + "\"");
}

}  // namespace wvs
