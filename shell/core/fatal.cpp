#include "webview_shell/fatal.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

namespace wvs {
namespace {

// Static initialisation runs on the thread that will call main.
const std::thread::id kMainThread = std::this_thread::get_id();
thread_local std::string tCurrentName;
// The same name in a fixed buffer, for reports written where nothing may allocate (a signal handler).
thread_local char tSignalSafeName[64] = "";

}  // namespace

bool isMainThread() { return std::this_thread::get_id() == kMainThread; }

void setCurrentThreadName(std::string name) {
    const std::size_t length = std::min(name.size(), sizeof tSignalSafeName - 1);
    name.copy(tSignalSafeName, length);
    tSignalSafeName[length] = '\0';
    tCurrentName = std::move(name);
}

const char* signalSafeThreadName() noexcept {
    if (isMainThread()) return "main";
    return tSignalSafeName[0] ? tSignalSafeName : "<unnamed>";
}

std::string currentThreadName() {
    if (isMainThread()) return "main";
    return tCurrentName.empty() ? "<unnamed>" : tCurrentName;
}

void writeThreadReport(std::string_view what, std::string_view message, const std::source_location& where) noexcept {
    try {
        std::string report = "thread '" + currentThreadName() + "' " + std::string(what) + " at " + where.file_name() +
                             ":" + std::to_string(where.line()) + ":" + std::to_string(where.column()) + ":\n";
        report.append(message);
        report.push_back('\n');
        std::fwrite(report.data(), 1, report.size(), stderr);
    } catch (...) {
        // No memory for the report: the message alone still says what happened.
        std::fwrite(message.data(), 1, message.size(), stderr);
        std::fputc('\n', stderr);
    }
    std::fflush(stderr);
}

void writeFatalReport(std::string_view message, const std::source_location& where) noexcept {
    writeThreadReport("failed", message, where);
}

void raiseFatal(std::string_view message, std::source_location where) {
    writeFatalReport(message, where);
    throw FatalError(std::string(message));
}

}  // namespace wvs
