// The real program with one change to its definition: the main window opens a local probe page
// (served at the program's own origin) instead of the hosted sign-in page.
#include <map>

#include "norvalis/definition.hpp"
#include "norvalis/run_application.hpp"
#include "webview_shell/asset_provider.hpp"

namespace probe {
std::string_view bridgeProbePage();
}

namespace {

class ProbeAssets final : public wvs::AssetProvider {
public:
    void setup() override {}
    std::optional<std::vector<std::uint8_t>> find(std::string_view key) const override {
        if (key != "/bridge_probe.html") return std::nullopt;
        const std::string_view page = probe::bridgeProbePage();
        return std::vector<std::uint8_t>(page.begin(), page.end());
    }
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> entries() const override { return {}; }
    std::vector<std::string_view> policyHashes(std::string_view) const override { return {}; }
};

}  // namespace

int main() {
    auto seams = norvalis::defaultStartupSeams();
    seams.build = [](std::unique_ptr<norvalis::AssetBundle> bundle) {
        wvs::AppDefinition app = norvalis::buildAppDefinition(std::move(bundle));
        app.assets = std::make_unique<ProbeAssets>();
        const std::string remote = "https://" + std::string(norvalis::hostedHost());
        app.config.app.windows.at(0).address = wvs::LocalPageAddress{"bridge_probe.html?remote=" + remote};
        return app;
    };
    norvalis::runApplicationWith(std::move(seams));
}
