/*
 * Takes a command from a bridge request or as a ready-made call, checks that the caller may use
 * it, and hands it to a plugin or to the application's dispatcher. Both ways in, take and route,
 * go through admit before handOver, which checks no access itself. The responder travels inside
 * the call, and refusals and failures are reported through it.
 */
#include "webview_shell/command_router.hpp"

#include "webview_shell/access_check.hpp"
#include "webview_shell/bridge_envelope.hpp"
#include "webview_shell/bridge_messages.hpp"
#include "webview_shell/guard.hpp"

namespace wvs {

CommandRouter::CommandRouter(const AppDefinition& app, const ShellConfig& config, Platform& platform)
    : app_(app), config_(config), platform_(platform), builtins_(makeBuiltinPlugins()) {}

CommandRouter::~CommandRouter() = default;

// Built-in plugins are searched first, so commands never reach a configured plugin that shares a
// built-in's name, though it still gets the notifications below. The pointer is borrowed; null
// means that no plugin has the name.
Plugin* CommandRouter::findPlugin(std::string_view name) const {
    for (const auto& plugin : builtins_)
        if (plugin->name() == name) return plugin.get();
    for (const auto& plugin : config_.plugins())
        if (plugin->name() == name) return plugin.get();
    return nullptr;
}

void CommandRouter::documentReplaced(std::string_view webviewLabel) {
    for (const auto& plugin : builtins_) plugin->documentReplaced(webviewLabel);
    for (const auto& plugin : config_.plugins()) plugin->documentReplaced(webviewLabel);
}

void CommandRouter::emitEvent(std::string_view webviewLabel, std::string_view event, const nlohmann::json& payload) {
    PluginContext context{app_, platform_, resources_};
    for (const auto& plugin : builtins_) plugin->shellEvent(webviewLabel, event, payload, context);
    for (const auto& plugin : config_.plugins()) plugin->shellEvent(webviewLabel, event, payload, context);
}

// The lock is held only while the permission table is consulted and is released before a handler
// runs.
std::expected<GrantList, std::string> CommandRouter::admit(std::string_view command, const CallerInfo& caller) const {
    std::lock_guard lock(authorityLock_);
    return checkAccess(app_.permissions.table, command, caller);
}

// Returns false only for an address that is to be dropped. Other failures are answered through the
// responder and still give true.
bool CommandRouter::take(std::string_view pathAndQuery, std::string_view keyHex, CallerInfo caller,
                         const BodyReader& readBody, Responder responder) {
    auto address = parseBridgeAddress(pathAndQuery, keyHex);
    if (!address) {
        if (address.error().drop) {
            responder.drop();
            return false;
        }
        responder.fail(address.error().error);
        return true;
    }
    // A caller that may not call the command costs no more than this look-up: its body stays unread.
    auto access = admit(address->command, caller);
    if (!access) {
        responder.fail(access.error());
        return true;
    }
    auto body = readBody(kMaxBodyBytes);
    if (!body) {
        responder.fail(std::move(body.error()));
        return true;
    }
    auto arguments = parseBridgeBody(*address, *body);
    if (!arguments) {
        responder.fail(arguments.error().error);
        return true;
    }
    // The command can be moved out only now, since parseBridgeBody was the last to read the
    // address.
    handOver(CommandCall{.command = std::move(address->command),
                         .arguments = std::move(*arguments),
                         .caller = std::move(caller),
                         .grants = std::move(*access),
                         .responder = std::move(responder)});
    return true;
}

void CommandRouter::route(CommandCall call) {
    auto access = admit(call.command, call.caller);
    if (!access) {
        call.responder.fail(access.error());
        return;
    }
    // Grants that came with the call are overwritten, so a handler sees only what this check gave.
    call.grants = std::move(*access);
    handOver(std::move(call));
}

void CommandRouter::handOver(CommandCall call) {
    if (call.command == kFetchChannelDataCommand) {
        // No command of this shell streams its answer through a channel yet.
        call.responder.fail("no channel data is pending");
        return;
    }

    PluginContext context{app_, platform_, resources_};
    // A handler that throws has handled the call: it is answered with the exception's text.
    const auto failed = [&call](const std::string& description) {
        call.responder.fail(handlerFailureMessage(call.command, description));
        return true;
    };
    constexpr std::string_view kPrefix = "plugin:";
    bool handled = false;
    if (std::string_view(call.command).starts_with(kPrefix)) {
        // For "plugin:store|get" the plugin is "store" and its command "get". Without a bar no
        // plugin is looked up and the call ends as not found. These views point into call.command,
        // which has to stay unchanged while they are in use.
        const std::string_view rest = std::string_view(call.command).substr(kPrefix.size());
        const std::size_t bar = rest.find('|');
        Plugin* plugin = bar == std::string_view::npos ? nullptr : findPlugin(rest.substr(0, bar));
        if (plugin) handled = guarded([&] { return plugin->handle(rest.substr(bar + 1), call, context); }, failed);
    } else {
        handled = guarded([&] { return config_.dispatcher().dispatch(call); }, failed);
    }
    // A handler that claims the call but leaves its responder unanswered would keep the caller
    // waiting, so the call is failed here.
    if (handled) {
        if (!call.responder.answered()) call.responder.fail(std::string(kEndedWithoutAnswer));
        return;
    }
    // Reached when the plugin is unknown, or when the plugin or the dispatcher declined the
    // command.
    call.responder.fail(notFoundMessage(call.command));
}

}  // namespace wvs
