// The access check per bridge call, against the program's real permission table, and a whole call
// through the router's way in (the check made there, the body parsed, a built-in plug-in's answer).
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "norvalis/asset_bundle.hpp"
#include "norvalis/definition.hpp"
#include "webview_shell/access_check.hpp"
#include "webview_shell/command_router.hpp"
#include "webview_shell/platform.hpp"

namespace {

// The table is built on the first call and shared by each benchmark after it. run fetches it
// before its timed loop, so the building cost never enters a measurement.
const wvs::PermissionAuthority& authority() {
    static const wvs::PermissionAuthority instance = norvalis::buildPermissionAuthority();
    return instance;
}

// The flag local picks both the caller's origin and its local mark, so the two always agree. Only
// the checkAccess call inside the loop is timed.
void run(benchmark::State& state, std::string_view command, bool local) {
    const wvs::PermissionTable& table = authority().table;
    const wvs::CallerInfo caller{.windowLabel = "main", .webviewLabel = "main",
                                 .origin = local ? "wvshell://localhost" : "https://127.0.0.1:18443", .local = local};
    for (auto _ : state) {
        // A fresh result is made on each pass, so the cost of building and freeing the grant list,
        // or the refusal text, is part of the figure.
        auto result = wvs::checkAccess(table, command, caller);
        benchmark::DoNotOptimize(result);
    }
}

void LocalPluginCommandAllowed(benchmark::State& s) { run(s, "plugin:window|inner_size", true); }
// The name has no "plugin:" prefix, so for a local caller checkAccess can return before either
// table lookup, provided the table has no manifest for own commands.
void LocalOwnCommandPasses(benchmark::State& s) { run(s, "greet", true); }
// This is the same command as in the local case, so the two differ only in how each grant's origin
// is judged, including the address parsing and pattern matching that remote grants need.
void RemotePluginCommandRefused(benchmark::State& s) { run(s, "plugin:window|inner_size", false); }
void UnknownCommandRefused(benchmark::State& s) { run(s, "plugin:window|no_such_command", true); }

BENCHMARK(LocalPluginCommandAllowed);
BENCHMARK(LocalOwnCommandPasses);
BENCHMARK(RemotePluginCommandRefused);
BENCHMARK(UnknownCommandRefused);

// No windows and no effects: what is measured is the router's own work.
class NoDesktop final : public wvs::Platform {
public:
    std::vector<std::string> windowLabels() const override { return {}; }
    std::optional<wvs::WindowState> windowState(std::string_view) const override { return std::nullopt; }
    std::optional<wvs::MonitorInfo> currentMonitor(std::string_view) const override { return std::nullopt; }
    std::optional<wvs::MonitorInfo> primaryMonitor() const override { return std::nullopt; }
    std::optional<wvs::MonitorInfo> monitorFromPoint(double, double) const override { return std::nullopt; }
    std::vector<wvs::MonitorInfo> monitors() const override { return {}; }
    std::optional<std::pair<double, double>> cursorPosition() const override { return std::nullopt; }
    bool toggleMaximize(std::string_view) override { return false; }
    bool toggleDevtools(std::string_view) override { return false; }
    void evaluateScript(std::string_view, const std::string&) override {}
    std::optional<std::filesystem::path> userFolder(std::string_view) const override { return std::nullopt; }
    std::expected<wvs::DecodedImage, std::string> decodeImage(std::span<const std::uint8_t>) const override {
        return std::unexpected("no images here");
    }
};

// The definition is static because building it is costly and both router benchmarks can share it.
// The configuration, desktop and router are made anew per run, outside the timed loop, and the
// router is destroyed before the two objects it was given.
void take(benchmark::State& state, std::string_view command, bool local) {
    static const wvs::AppDefinition app = norvalis::buildAppDefinition(std::make_unique<norvalis::AssetBundle>());
    wvs::ShellConfig config;
    NoDesktop desktop;
    wvs::CommandRouter router(app, config, desktop);
    // The same key goes into the query and, separately, to the router as the expected one.
    const std::string key = "00112233445566778899aabbccddeeff";
    const std::string request = "/" + std::string(command) + "?key=" + key + "&kind=json";
    const wvs::CallerInfo caller{.windowLabel = "main", .webviewLabel = "main",
                                 .origin = local ? "wvshell://localhost" : "https://127.0.0.1:18443", .local = local};
    // The body is supplied through a callable, here always the two bytes of an empty JSON object,
    // whatever size it is passed.
    const auto body = [](std::size_t) { return std::expected<std::vector<std::uint8_t>, std::string>(std::vector<std::uint8_t>{'{', '}'}); };
    bool ok = false;
    for (auto _ : state) {
        router.take(request, key, caller, body, wvs::Responder([&](wvs::CallResult result) { ok = result.ok; }));
        benchmark::DoNotOptimize(ok);
    }
    // A local call must succeed and a remote one must not, so the expected outcome equals local.
    // Only the last pass is looked at.
    if (ok != local) state.SkipWithError("unexpected answer");
}

// plugin:app|version answers at once from the definition.
void LocalCallThroughRouter(benchmark::State& s) { take(s, "plugin%3Aapp%7Cversion", true); }
// The escapes %3A and %7C stand for ':' and '|', so the decoded command is "plugin:app|version".
void RemoteCallRefusedByRouter(benchmark::State& s) { take(s, "plugin%3Aapp%7Cversion", false); }

BENCHMARK(LocalCallThroughRouter);
BENCHMARK(RemoteCallRefusedByRouter);

}  // namespace
