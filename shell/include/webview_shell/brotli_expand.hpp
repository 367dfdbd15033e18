#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace wvs {

// Stored assets are small; anything that expands past this is treated as corrupt.
inline constexpr std::size_t kMaxExpandedAssetBytes = std::size_t{64} << 20;

// Expands one complete Brotli stream (RFC 7932) into a fresh buffer. Fails on a corrupt or
// truncated stream, on bytes after its end, and when the output would exceed maxOutput.
// Each backend build links exactly one implementation.
std::expected<std::vector<std::uint8_t>, std::string> brotliExpand(std::span<const std::uint8_t> stream,
                                                                   std::size_t maxOutput = kMaxExpandedAssetBytes);

}  // namespace wvs
