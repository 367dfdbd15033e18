#include "webview_shell/trace.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace wvs {
namespace {

using Clock = std::chrono::steady_clock;

// Taken during static initialisation, as close to the process's start as the program gets.
const Clock::time_point kOrigin = Clock::now();

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

void writeMilestone(std::string_view milestone, std::string_view detail) {
    const Clock::time_point now = Clock::now();
    static bool announced = false;
    // One write per line, so that lines of the engine's processes on the same stream stay whole.
    std::string line;
    if (!announced) {
        announced = true;
        char clock[64];
        std::snprintf(clock, sizeof clock, "trace: clock %.3f\n", milliseconds(kOrigin.time_since_epoch()));
        line += clock;
    }
    char at[48];
    std::snprintf(at, sizeof at, "trace: %8.1f ms ", milliseconds(now - kOrigin));
    line += at;
    line += milestone;
    line += detail;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

bool tracing() {
    static const bool on = [] {
        const char* value = std::getenv("WVS_TRACE");
        return value && std::strcmp(value, "1") == 0;
    }();
    return on;
}

void traceMilestone(std::string_view milestone, std::string_view detail) noexcept {
    if (!tracing()) return;
    // A trace line lost to a failed allocation is no reason to disturb the caller, often a callback.
    try {
        writeMilestone(milestone, detail);
    } catch (...) {
    }
}

}  // namespace wvs
