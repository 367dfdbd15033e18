#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "webview_shell/command_call.hpp"

namespace wvs {

// The failure texts of a command's arguments, shared by the program's dispatcher and the plug-ins,
// so every command words them alike.

// "invalid args `<key>` for command `<command>`: <detail>"
std::string invalidArgsMessage(std::string_view command, std::string_view key, std::string_view detail);
// "command <command> missing required key <key>"
std::string missingKeyDetail(std::string_view command, std::string_view key);
// "command <command> expected a value for key <key> but the IPC call used a bytes payload"
std::string bytesPayloadDetail(std::string_view command, std::string_view key);
// "invalid type: <description of found>, expected <expected>"
std::string invalidTypeDetail(const nlohmann::json& found, std::string_view expected);

// The value under `key` (compared byte for byte) of a call's arguments. Fails with the whole
// invalid-args message when the arguments are a raw body, not an object, or lack the key.
std::expected<const nlohmann::json*, std::string> argumentValue(const CallArguments& arguments,
                                                                std::string_view command,
                                                                std::string_view key);

// A string argument as a view into the parsed arguments (no copy); any other value fails with the
// invalid-type detail for "a borrowed string".
std::expected<std::string_view, std::string> stringArgument(const CallArguments& arguments,
                                                            std::string_view command,
                                                            std::string_view key);

}  // namespace wvs
