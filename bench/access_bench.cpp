// The access check per bridge call, against the program's real permission table.
#include <benchmark/benchmark.h>

#include "norvalis/definition.hpp"
#include "webview_shell/access_check.hpp"

namespace {

// The function-local static builds the authority on the first call and hands out the same object
// afterwards. run takes its reference before the loop, so building the table is not part of the
// timed work.
const wvs::PermissionAuthority& authority() {
    static const wvs::PermissionAuthority instance = norvalis::buildPermissionAuthority();
    return instance;
}

void run(benchmark::State& state, std::string_view command, bool local) {
    const wvs::PermissionTable& table = authority().table;
    // The origin text and the local flag switch together, because checkAccess tests a local grant
    // by the flag and a remote one by the address.
    const wvs::CallerInfo caller{.windowLabel = "main", .webviewLabel = "main",
                                 .origin = local ? "wvshell://localhost" : "https://127.0.0.1:18443", .local = local};
    for (auto _ : state) {
        auto result = wvs::checkAccess(table, command, caller);
        benchmark::DoNotOptimize(result);
    }
}

void LocalPluginCommandAllowed(benchmark::State& s) { run(s, "plugin:window|inner_size", true); }
// The name lacks the "plugin:" prefix, so a local caller gets an empty grant list early when the
// table has no own-command manifest.
void LocalOwnCommandPasses(benchmark::State& s) { run(s, "greet", true); }
void RemotePluginCommandRefused(benchmark::State& s) { run(s, "plugin:window|inner_size", false); }
void UnknownCommandRefused(benchmark::State& s) { run(s, "plugin:window|no_such_command", true); }

BENCHMARK(LocalPluginCommandAllowed);
BENCHMARK(LocalOwnCommandPasses);
BENCHMARK(RemotePluginCommandRefused);
BENCHMARK(UnknownCommandRefused);

}  // namespace
