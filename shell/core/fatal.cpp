#include "webview_shell/fatal.hpp"

#include <cstdio>
#include <string>
#include <thread>

namespace wvs {
namespace {

// Static initialisation runs on the thread that will call main.
const std::thread::id kMainThread = std::this_thread::get_id();
thread_local std::string tCurrentName;

}  // namespace

bool isMainThread() { return std::this_thread::get_id() == kMainThread; }

void setCurrentThreadName(std::string name) { tCurrentName = std::move(name); }

std::string currentThreadName() {
    if (isMainThread()) return "main";
    return tCurrentName.empty() ? "<unnamed>" : tCurrentName;
}

void raiseFatal(std::string_view message, std::source_location where) {
    std::string report = "thread '" + currentThreadName() + "' failed at " + where.file_name() + ":" +
                         std::to_string(where.line()) + ":" + std::to_string(where.column()) + ":\n";
    report.append(message);
    report.push_back('\n');
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
    throw FatalError(std::string(message));
}

}  // namespace wvs
