/*
 * Turns the exception being handled into text and writes reports of such texts, letting no
 * exception out of either function.
 */
#include "webview_shell/guard.hpp"

#include <exception>

#include "webview_shell/fatal.hpp"

namespace wvs {

std::string describeCurrentException() noexcept {
    try {
        // Rethrows the exception being handled so that it can be caught by type; outside a catch
        // block this would end in std::terminate.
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
    writeThreadReport("caught", description, where);
}

}  // namespace wvs
