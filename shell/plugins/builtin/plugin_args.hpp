/*
 * Wraps the basic argument lookup with type checks, so that handlers get either a usable value or
 * a finished error text to pass on. Required arguments fail when the lookup fails, while optional
 * ones tell absence apart from a wrong type. None of the readers changes the call.
 */
#pragma once

// Argument readers shared by the built-in plug-ins. Each failure is the whole error text.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "webview_shell/command_args.hpp"
#include "webview_shell/json_describe.hpp"

namespace wvs::builtin {

// The check is a pointer to one of the JSON type predicates, such as is_number, and expected is
// the wording for a mismatch. On success the looked-up pointer is passed on without copying the
// value.
inline std::expected<const nlohmann::json*, std::string> typedArgument(const CommandCall& call, std::string_view command,
                                                                      std::string_view key, std::string_view expected,
                                                                      bool (nlohmann::json::*test)() const noexcept) {
    auto value = argumentValue(call.arguments, command, key);
    if (!value) return value;
    if (!((**value).*test)()) return std::unexpected(invalidArgsMessage(command, key, invalidTypeDetail(**value, expected)));
    return value;
}

inline std::expected<double, std::string> numberArgument(const CommandCall& call, std::string_view command,
                                                         std::string_view key) {
    auto value = typedArgument(call, command, key, "a number", &nlohmann::json::is_number);
    if (!value) return std::unexpected(value.error());
    return (*value)->get<double>();
}

// A text argument that may be absent or null.
inline std::expected<std::optional<std::string>, std::string> optionalString(const CommandCall& call,
                                                                            std::string_view command,
                                                                            std::string_view key) {
    // Arguments that are not a JSON object count as absent, not as an error. An empty text is
    // present and is returned as such.
    const auto* json = std::get_if<nlohmann::json>(&call.arguments);
    if (!json || !json->is_object()) return std::nullopt;
    auto found = json->find(key);
    if (found == json->end() || found->is_null()) return std::nullopt;
    if (!found->is_string())
        return std::unexpected(invalidArgsMessage(command, key, invalidTypeDetail(*found, "a string")));
    return found->get<std::string>();
}

// The window or web view a call is about: its "label" argument, else the caller's own.
inline std::expected<std::string, std::string> targetLabel(const CommandCall& call, std::string_view command) {
    // Only an absent or null label falls back to the caller's window; a label of the wrong type is
    // an error.
    auto label = optionalString(call, command, "label");
    if (!label) return std::unexpected(label.error());
    return label->value_or(call.caller.windowLabel);
}

}  // namespace wvs::builtin
