#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace wvs {

// One stored asset: its key ("/dir/file.ext") and its bytes as stored (a Brotli stream).
struct AssetEntry {
    std::string_view key;
    std::span<const std::uint8_t> stored;
};

// 64-bit FNV-1a with the seed folded into the offset basis. tools/gen_asset_table.py computes the
// same function when it searches for a seed that gives every key a slot of its own.
constexpr std::uint64_t assetKeyHash(std::uint64_t seed, std::string_view key) {
    std::uint64_t hash = 0xcbf29ce484222325ull ^ seed;
    for (char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// A constant map from key to stored asset with a perfect hash: the key picks one candidate slot,
// and only a full byte comparison with that slot's key counts as a hit. Generated at build time.
struct AssetTable {
    std::uint64_t seed = 0;
    std::span<const std::int32_t> slots;  // entry index per slot, -1 for an empty slot
    std::span<const AssetEntry> entries;  // in table order

    constexpr const AssetEntry* find(std::string_view key) const {
        if (slots.empty()) return nullptr;
        const std::int32_t index = slots[assetKeyHash(seed, key) % slots.size()];
        if (index < 0) return nullptr;
        const AssetEntry& entry = entries[static_cast<std::size_t>(index)];
        return entry.key == key ? &entry : nullptr;
    }
};

}  // namespace wvs
