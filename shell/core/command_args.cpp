/*
 * Looks up a command's arguments by key and words the error when one is absent or of the wrong
 * type. stringArgument builds on argumentValue, which tells a bytes payload from a JSON one. The
 * detail texts are passed through invalidArgsMessage, so an error from either look-up names both
 * the key and the command.
 */
#include "webview_shell/command_args.hpp"

#include "webview_shell/json_describe.hpp"

namespace wvs {

std::string invalidArgsMessage(std::string_view command, std::string_view key, std::string_view detail) {
    std::string out = "invalid args `";
    out += key;
    out += "` for command `";
    out += command;
    out += "`: ";
    out += detail;
    return out;
}

std::string missingKeyDetail(std::string_view command, std::string_view key) {
    std::string out = "command ";
    out += command;
    out += " missing required key ";
    out += key;
    return out;
}

std::string bytesPayloadDetail(std::string_view command, std::string_view key) {
    std::string out = "command ";
    out += command;
    out += " expected a value for key ";
    out += key;
    out += " but the IPC call used a bytes payload";
    return out;
}

std::string invalidTypeDetail(const nlohmann::json& found, std::string_view expected) {
    std::string out = "invalid type: ";
    out += describeJsonValue(found);
    out += ", expected ";
    out += expected;
    return out;
}

// The pointer leads into the caller's arguments, so it must not outlive them. A JSON null stored
// under the key counts as present and is returned. A JSON payload that is not an object is
// reported as a missing key.
std::expected<const nlohmann::json*, std::string> argumentValue(const CallArguments& arguments,
                                                                std::string_view command,
                                                                std::string_view key) {
    const auto* json = std::get_if<nlohmann::json>(&arguments);
    if (!json) return std::unexpected(invalidArgsMessage(command, key, bytesPayloadDetail(command, key)));
    if (json->is_object()) {
        if (auto found = json->find(key); found != json->end()) return &*found;
    }
    return std::unexpected(invalidArgsMessage(command, key, missingKeyDetail(command, key)));
}

std::expected<std::string_view, std::string> stringArgument(const CallArguments& arguments,
                                                            std::string_view command,
                                                            std::string_view key) {
    auto value = argumentValue(arguments, command, key);
    // This error is already the full message, so it is passed on without a second wrapping.
    if (!value) return std::unexpected(std::move(value.error()));
    if (!(*value)->is_string())
        return std::unexpected(invalidArgsMessage(command, key, invalidTypeDetail(**value, "a borrowed string")));
    // get_ref gives the string held inside the JSON value; a view of a copy made here would dangle
    // on return.
    return std::string_view((*value)->get_ref<const std::string&>());
}

}  // namespace wvs
