#include "norvalis/asset_bundle.hpp"

#include <array>

#include "norvalis/asset_table_data.hpp"
#include "webview_shell/brotli_expand.hpp"

namespace norvalis {
namespace {

struct PagePolicyHashes {
    std::string_view htmlKey;
    std::span<const std::string_view> hashes;
};

// No inline script or style anywhere, so no content-policy hashes: the global list and the
// per-page map are both empty.
constexpr std::array<std::string_view, 0> kGlobalPolicyHashes{};
constexpr std::array<PagePolicyHashes, 0> kPagePolicyHashes{};

// The root page is the last fallback for every local path.
static_assert(generated::kAssetTable.find("/index.html") != nullptr, "dist/ must contain index.html");

}  // namespace

std::optional<std::vector<std::uint8_t>> AssetBundle::find(std::string_view key) const {
    const wvs::AssetEntry* entry = generated::kAssetTable.find(key);
    if (!entry) return std::nullopt;
    // Expanded afresh on every call: the table stays compressed and nothing is cached. The build
    // step has expanded each stream once already, so a failure here means damaged program data.
    auto expanded = wvs::brotliExpand(entry->stored);
    if (!expanded) return std::nullopt;
    return std::move(*expanded);
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> AssetBundle::entries() const {
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> out;
    out.reserve(generated::kAssetTable.entries.size());
    for (const wvs::AssetEntry& entry : generated::kAssetTable.entries) out.emplace_back(entry.key, entry.stored);
    return out;
}

std::vector<std::string_view> AssetBundle::policyHashes(std::string_view htmlKey) const {
    std::vector<std::string_view> out(kGlobalPolicyHashes.begin(), kGlobalPolicyHashes.end());
    for (const PagePolicyHashes& page : kPagePolicyHashes)
        if (page.htmlKey == htmlKey) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
    return out;
}

}  // namespace norvalis
