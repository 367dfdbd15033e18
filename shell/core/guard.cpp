#include "webview_shell/guard.hpp"

#include <cstdio>
#include <exception>
#include <new>

#include "webview_shell/fatal.hpp"

namespace wvs {

std::string describeCurrentException() noexcept {
    try {
        throw;
    } catch (const std::exception& error) {
        try {
            return error.what();
        } catch (...) {
            return {};  // no memory left for the text
        }
    } catch (...) {
        try {
            return "an exception that is not a std::exception";
        } catch (...) {
            return {};
        }
    }
}

void reportEscapedException(const std::string& description, const std::source_location& where) noexcept {
    try {
        std::string report = "thread '" + currentThreadName() + "' caught at " + where.file_name() + ":" +
                             std::to_string(where.line()) + ":" + std::to_string(where.column()) + ":\n";
        report += description;
        report.push_back('\n');
        std::fwrite(report.data(), 1, report.size(), stderr);
    } catch (...) {
        // Without memory for the report, say at least that something was caught.
        std::fputs("an exception was caught in a callback\n", stderr);
    }
    std::fflush(stderr);
}

}  // namespace wvs
