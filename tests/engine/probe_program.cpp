// The real program with one change to its definition: the main window opens a local probe page
// (served at the program's own origin) instead of the hosted sign-in page.
//   probe_program bridge|reveal|links|links-hosted|theme|hosted:<page>|held:<ms> [not-closable] [bad-icon] [second-profile:<folder>]
// (reveal opens the bridge probe at its file manager step; links-hosted and hosted:<page> open a
// page of tests/engine/pages from the stand-in instead; held:<ms> a page the stand-in holds that
// long before it answers; not-closable, a main window whose definition says so; bad-icon, a window icon whose
// pixels do not fill its size; second-profile, a second window "Second" on the same page with that
// profile folder of its own). SIGUSR2 makes the main thread recurse without end, for the stack
// overflow report.
#include <glib-unix.h>

#include <csignal>
#include <map>

#include "norvalis/definition.hpp"
#include "norvalis/run_application.hpp"
#include "webview_shell/asset_provider.hpp"
#include "../unit/support/runaway_recursion.hpp"

namespace probe {
std::string_view bridgeProbePage();
std::string_view linkProbePage();
std::string_view themeProbePage();
}

namespace {

// The probe pages first, then the program's own content.
class ProbeAssets final : public wvs::AssetProvider {
public:
    explicit ProbeAssets(std::unique_ptr<wvs::AssetProvider> program) : program_(std::move(program)) {}
    void setup() override {}
    std::optional<std::vector<std::uint8_t>> find(std::string_view key) const override {
        std::string_view page;
        if (key == "/bridge_probe.html") page = probe::bridgeProbePage();
        else if (key == "/link_probe.html") page = probe::linkProbePage();
        else if (key == "/theme_probe.html") page = probe::themeProbePage();
        else return program_->find(key);
        return std::vector<std::uint8_t>(page.begin(), page.end());
    }
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> entries() const override { return {}; }
    std::vector<std::string_view> policyHashes(std::string_view) const override { return {}; }

private:
    std::unique_ptr<wvs::AssetProvider> program_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "bridge";
    std::string page = mode.starts_with("links") ? "link_probe.html" : "bridge_probe.html";
    if (mode == "theme") page = "theme_probe.html";
    if (mode.starts_with("hosted:")) page = std::string(mode.substr(7));
    const bool hosted = mode == "links-hosted" || mode.starts_with("hosted:");
    const std::string held = mode.starts_with("held:") ? "/probe/slow?ms=" + std::string(mode.substr(5)) : "";
    const std::string step = mode == "reveal" ? "&step=reveal" : "";
    bool closable = true, badIcon = false;
    std::string secondProfile;
    for (int i = 2; i < argc; ++i) {
        if (std::string_view(argv[i]).starts_with("second-profile:")) secondProfile = std::string(argv[i] + 15);
        closable = closable && std::string_view(argv[i]) != "not-closable";
        badIcon = badIcon || std::string_view(argv[i]) == "bad-icon";
    }
    g_unix_signal_add(SIGUSR2, [](gpointer) -> gboolean { return test_support::descend(0) != 0; }, nullptr);
    auto seams = norvalis::defaultStartupSeams();
    seams.build = [page, hosted, held, step, closable, badIcon, secondProfile](std::unique_ptr<norvalis::AssetBundle> bundle) {
        wvs::AppDefinition app = norvalis::buildAppDefinition(std::move(bundle));
        app.assets = std::make_unique<ProbeAssets>(std::move(app.assets));
        const std::string remote = "https://" + std::string(norvalis::hostedHost());
        app.config.app.windows.at(0).closable = closable;
        if (badIcon && app.defaultWindowIcon) app.defaultWindowIcon->height += 1;
        auto& address = app.config.app.windows.at(0).address;
        if (!held.empty()) address = wvs::ExternalAddress{*wvs::Url::parse(remote + held)};
        else if (hosted) address = wvs::ExternalAddress{*wvs::Url::parse(remote + "/probe/pages/" + page)};
        else address = wvs::LocalPageAddress{page + "?remote=" + remote + step};
        if (!secondProfile.empty()) {
            wvs::WindowDefinition second = app.config.app.windows.at(0);
            second.label = "second";
            second.title = "Second";
            second.dataDirectory = std::filesystem::path(secondProfile);
            app.config.app.windows.push_back(std::move(second));
        }
        return app;
    };
    return norvalis::runApplicationWith(std::move(seams));
}
