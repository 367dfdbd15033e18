// The real program with the round-trip page in place of the hosted sign-in page.
#include "norvalis/definition.hpp"
#include "norvalis/run_application.hpp"
#include "webview_shell/asset_provider.hpp"

namespace bench {
std::string_view roundtripPage();
}

namespace {

class BenchAssets final : public wvs::AssetProvider {
public:
    void setup() override {}
    // One key has an answer. The "/index.html" fallback of serveLocalAsset finds nothing here
    // either, so a wrong page name gives an error instead of another page.
    std::optional<std::vector<std::uint8_t>> find(std::string_view key) const override {
        if (key != "/roundtrip.html") return std::nullopt;
        const std::string_view page = bench::roundtripPage();
        return std::vector<std::uint8_t>(page.begin(), page.end());
    }
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> entries() const override { return {}; }
    std::vector<std::string_view> policyHashes(std::string_view) const override { return {}; }
};

}  // namespace

// usage: bridge_bench_program [bridge|burst]
int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "bridge";
    auto seams = norvalis::defaultStartupSeams();
    // The mode is captured by value, so the stored callable does not depend on when it runs.
    seams.build = [mode](std::unique_ptr<norvalis::AssetBundle> bundle) {
        // The real definition is built first and only its content and first window address are
        // replaced, so the permissions and global scripts stay the program's own. With "burst" the
        // page address begins "roundtrip.html?mode=burst".
        wvs::AppDefinition app = norvalis::buildAppDefinition(std::move(bundle));
        app.assets = std::make_unique<BenchAssets>();
        app.config.app.windows.at(0).address =
            wvs::LocalPageAddress{"roundtrip.html?mode=" + mode + "&remote=https://" + std::string(norvalis::hostedHost())};
        return app;
    };
    return norvalis::runApplicationWith(std::move(seams));
}
