#include "webview_shell/download_name.hpp"

#include "webview_shell/text.hpp"

namespace wvs {
namespace {

// Beyond this, what follows the last dot is part of the name rather than a type the desktop reads.
constexpr std::size_t kMaxExtensionBytes = 16;

struct NameParts {
    std::string_view stem, extension;
};

NameParts splitExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kMaxExtensionBytes) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

// stem + suffix + extension in at most maxBytes: the stem gives way first, then the extension.
std::string fitName(NameParts parts, std::string_view suffix, std::size_t maxBytes) {
    if (parts.extension.size() + suffix.size() < maxBytes) {
        std::string out(utf8Prefix(parts.stem, maxBytes - parts.extension.size() - suffix.size()));
        return out.append(suffix).append(parts.extension);
    }
    std::string whole(parts.stem);
    whole.append(parts.extension);
    if (suffix.size() >= maxBytes) return std::string(utf8Prefix(whole, maxBytes));
    std::string out(utf8Prefix(whole, maxBytes - suffix.size()));
    return out.append(suffix);
}

}  // namespace

std::string downloadFileName(std::string_view suggested, std::size_t maxBytes) {
    std::string_view name = suggested.substr(suggested.rfind('/') + 1);  // npos + 1 is the whole
    if (name.empty() || name == "." || name == "..") name = "download";
    return fitName(splitExtension(name), {}, maxBytes);
}

std::string numberedFileName(std::string_view name, int n, std::size_t maxBytes) {
    return fitName(splitExtension(name), " (" + std::to_string(n) + ")", maxBytes);
}

std::expected<std::string, std::string> chooseDownloadName(std::string_view suggested, std::size_t maxBytes,
                                                           const NameReservation& reserve) {
    const std::string name = downloadFileName(suggested, maxBytes);
    for (int n = 0; n <= kMaxNumberedNames; ++n) {
        std::string candidate = n == 0 ? name : numberedFileName(name, n, maxBytes);
        auto taken = reserve(candidate);
        if (!taken) return std::unexpected(taken.error());
        if (*taken) return candidate;
    }
    return std::unexpected("no free name for " + name + " (the numbered names up to " +
                           std::to_string(kMaxNumberedNames) + " are taken)");
}

}  // namespace wvs
