// Expansion through the reference Brotli decoder's API (Debian's libbrotlidec on Linux).
#include "webview_shell/brotli_expand.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace wvs {
namespace {

struct DecoderFree {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> brotliExpand(std::span<const std::uint8_t> stream,
                                                                   std::size_t maxOutput) {
    std::unique_ptr<BrotliDecoderState, DecoderFree> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::unexpected("brotli: out of memory");

    // One byte past the limit lets a stream of exactly maxOutput bytes finish and shows any more.
    const std::size_t cap = maxOutput < SIZE_MAX ? maxOutput + 1 : maxOutput;
    // Start at the stored length and double: a text page usually expands two- to fivefold.
    std::vector<std::uint8_t> out(std::min(std::max<std::size_t>(stream.size(), 64), cap));
    std::size_t availableIn = stream.size();
    const std::uint8_t* nextIn = stream.data();
    std::size_t written = 0;
    for (;;) {
        std::size_t availableOut = out.size() - written;
        std::uint8_t* nextOut = out.data() + written;
        const BrotliDecoderResult result =
            BrotliDecoderDecompressStream(decoder.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
        written = static_cast<std::size_t>(nextOut - out.data());
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            if (availableIn != 0) return std::unexpected("brotli: bytes after the end of the stream");
            if (written > maxOutput) return std::unexpected("brotli: expanded size over the limit");
            out.resize(written);
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            if (out.size() > maxOutput) return std::unexpected("brotli: expanded size over the limit");
            out.resize(std::min(out.size() * 2, cap));
            break;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            return std::unexpected("brotli: truncated stream");
        case BROTLI_DECODER_RESULT_ERROR:
        default:
            return std::unexpected(std::string("brotli: corrupt stream (") +
                                   BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())) + ")");
        }
    }
}

}  // namespace wvs
