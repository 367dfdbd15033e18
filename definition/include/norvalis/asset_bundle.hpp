/*
 * Declares the asset provider for content compiled into the program; it has no data members, so
 * one instance answers like another.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "webview_shell/asset_provider.hpp"

namespace norvalis {

// The program's compiled-in content and its content-policy hash lists.
class AssetBundle final : public wvs::AssetProvider {
public:
    void setup() override {}
    std::optional<std::vector<std::uint8_t>> find(std::string_view key) const override;
    // The spans are the stored, still compressed bytes, whereas find returns an expanded copy that
    // the caller owns.
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> entries() const override;
    std::vector<std::string_view> policyHashes(std::string_view htmlKey) const override;
};

}  // namespace norvalis
