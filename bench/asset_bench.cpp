// AssetBundle::find (Brotli expansion into a fresh buffer) against the two floors it could be
// replaced by: copying the page's bytes, and a lookup in the same perfect-hash table holding the
// page uncompressed. serveLocalAsset adds the request-path rules on top of find.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "norvalis/asset_bundle.hpp"
#include "webview_shell/asset_serving.hpp"
#include "webview_shell/asset_table.hpp"

namespace {

const std::vector<std::uint8_t>& page() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::ifstream in(NORVALIS_DIST_DIR "/index.html", std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

void BM_FindExpands(benchmark::State& state) {
    const norvalis::AssetBundle bundle;
    for (auto _ : state) {
        auto bytes = bundle.find("/index.html");
        benchmark::DoNotOptimize(bytes->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
}
BENCHMARK(BM_FindExpands);

void BM_MemcpyPage(benchmark::State& state) {
    const std::vector<std::uint8_t>& source = page();
    for (auto _ : state) {
        std::vector<std::uint8_t> bytes(source.size());
        std::memcpy(bytes.data(), source.data(), source.size());
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
}
BENCHMARK(BM_MemcpyPage);

void BM_UncompressedLookup(benchmark::State& state) {
    static const std::int32_t slots[] = {0};
    const wvs::AssetEntry entries[] = {{"/index.html", page()}};
    const wvs::AssetTable table{0, slots, entries};
    for (auto _ : state) {
        const wvs::AssetEntry* entry = table.find("/index.html");
        std::vector<std::uint8_t> bytes(entry->stored.begin(), entry->stored.end());
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
}
BENCHMARK(BM_UncompressedLookup);

// A whole local request up to the bytes and media type handed to the engine: a direct hit, and a
// path that misses three times before the root page answers.
void BM_ServeLocalRequest(benchmark::State& state, const char* path) {
    const norvalis::AssetBundle bundle;
    for (auto _ : state) {
        auto served = wvs::serveLocalAsset(bundle, path);
        benchmark::DoNotOptimize(served->bytes.data());
    }
}
BENCHMARK_CAPTURE(BM_ServeLocalRequest, root, "/");
BENCHMARK_CAPTURE(BM_ServeLocalRequest, deep_miss, "/a/b/c");

}  // namespace
