/*
 * Looks a command up in a table fixed at construction, runs its handler and turns the result into
 * exactly one success or failure answer. Handlers are plain function pointers, so they keep no
 * state and get what they need through the call and the context.
 */
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "webview_shell/plugin.hpp"

namespace wvs::builtin {

// A plug-in whose commands are plain functions: each returns the answer or the error text.
class TablePlugin : public Plugin {
public:
    using Result = std::expected<nlohmann::json, std::string>;
    using Handler = Result (*)(CommandCall& call, PluginContext& context, const std::string& command);

    // The name and the table keys are views, so their texts, string literals in the built-in
    // factories, must outlive the plug-in.
    TablePlugin(std::string_view name, std::map<std::string_view, Handler> handlers)
        : name_(name), handlers_(std::move(handlers)) {}

    std::string_view name() const override { return name_; }

    bool handle(std::string_view command, CommandCall& call, PluginContext& context) override {
        auto found = handlers_.find(command);
        // False means the command is unknown and the responder has not been used.
        if (found == handlers_.end()) return false;
        const std::string fullName = "plugin:" + std::string(name_) + "|" + std::string(command);
        Result result = found->second(call, context, fullName);
        if (result) call.responder.succeed(std::move(*result));
        else call.responder.fail(std::move(result.error()));
        return true;
    }

private:
    std::string_view name_;
    std::map<std::string_view, Handler> handlers_;
};

}  // namespace wvs::builtin
