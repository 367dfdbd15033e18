#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace wvs {

// The program's own content, served by the shell at its private origin.
class AssetProvider {
public:
    virtual ~AssetProvider() = default;

    // Called once when the application is set up, after its windows are created.
    virtual void setup() = 0;
    // The expanded bytes of the asset stored under exactly this key, in a fresh buffer.
    virtual std::optional<std::vector<std::uint8_t>> find(std::string_view key) const = 0;
    // Every stored asset as (key, stored bytes), in table order.
    virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> entries() const = 0;
    // Content-policy hashes for an HTML asset: the global ones first, then the page's own.
    virtual std::vector<std::string_view> policyHashes(std::string_view htmlKey) const = 0;
};

}  // namespace wvs
