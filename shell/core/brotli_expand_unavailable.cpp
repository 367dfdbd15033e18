// For builds that do not yet bundle a Brotli decoder: expansion fails openly instead of serving
// stored bytes as if they were content.
#include "webview_shell/brotli_expand.hpp"

namespace wvs {

std::expected<std::vector<std::uint8_t>, std::string> brotliExpand(std::span<const std::uint8_t>, std::size_t) {
    return std::unexpected("brotli: this build has no Brotli decoder");
}

}  // namespace wvs
