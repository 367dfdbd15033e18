/*
 * Words the answers for failed commands, each built around the command's name as given; a handler
 * failure appends the description, as in "Command save failed: disk full".
 */
#include "webview_shell/bridge_messages.hpp"

namespace wvs {

std::string notFoundMessage(std::string_view command) {
    std::string out = "Command ";
    out += command;
    out += " not found";
    return out;
}

std::string notAllowedMessage(std::string_view command) {
    std::string out = "Command ";
    out += command;
    out += " not allowed by ACL";
    return out;
}

std::string handlerFailureMessage(std::string_view command, std::string_view description) {
    std::string out = "Command ";
    out += command;
    out += " failed: ";
    out += description;
    return out;
}

}  // namespace wvs
