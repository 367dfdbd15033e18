#include "norvalis/asset_bundle.hpp"

namespace norvalis {

// The asset table is not generated yet: the bundle holds no content.
std::optional<std::vector<std::uint8_t>> AssetBundle::find(std::string_view) const { return std::nullopt; }

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> AssetBundle::entries() const {
    return {};
}

std::vector<std::string_view> AssetBundle::policyHashes(std::string_view) const { return {}; }

}  // namespace norvalis
