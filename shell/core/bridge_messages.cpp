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

}  // namespace wvs
