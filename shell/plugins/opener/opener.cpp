#include "webview_shell/opener.hpp"

#include <memory>

#include "webview_shell/access_check.hpp"
#include "webview_shell/app_definition.hpp"
#include "webview_shell/command_args.hpp"
#include "webview_shell/json_describe.hpp"
#include "webview_shell/opener_rules.hpp"
#include "webview_shell/page_scripts.hpp"
#include "webview_shell/platform.hpp"

namespace wvs {
namespace {

using Result = std::expected<void, std::string>;

std::expected<std::optional<std::string>, std::string> withArgument(const CommandCall& call, std::string_view command) {
    const auto* args = std::get_if<nlohmann::json>(&call.arguments);
    if (!args || !args->is_object()) return std::nullopt;
    auto with = args->find("with");
    if (with == args->end() || with->is_null()) return std::nullopt;
    if (!with->is_string()) return std::unexpected(invalidArgsMessage(command, "with", invalidTypeDetail(*with, "a string")));
    return with->get<std::string>();
}

// Hands the address or path to the system's default handler and answers the call once it has
// been handed over; the event loop keeps running meanwhile.
void openLater(CommandCall& call, PluginContext& context, std::string_view target) {
    // Shared: the platform's callback may be copied, the call is answered once.
    auto responder = std::make_shared<Responder>(call.responder.defer());
    context.platform.openWithDefaultHandlerAsync(target, [responder](Result opened) {
        if (opened) responder->succeed(nullptr);
        else responder->fail(std::move(opened.error()));
    });
}

Result openUrl(CommandCall& call, PluginContext& context) {
    constexpr std::string_view command = "plugin:opener|open_url";
    auto url = stringArgument(call.arguments, command, "url");
    if (!url) return std::unexpected(url.error());
    auto with = withArgument(call, command);
    if (!with) return std::unexpected(with.error());
    const ScopeEntries scopes = pluginScopes(context.app.permissions.table, "opener", call.grants);
    if (auto allowed = checkOpenUrl(scopes.allow, scopes.deny, *url, *with); !allowed) return allowed;
    // Programs other than the default handler are never accepted by this program's scope; a
    // scope that accepted one would still open with the default handler, so refuse instead.
    if (*with) return std::unexpected("opening with a named program is not supported on this platform");
    openLater(call, context, *url);
    return {};
}

Result openPath(CommandCall& call, PluginContext& context) {
    constexpr std::string_view command = "plugin:opener|open_path";
    auto path = stringArgument(call.arguments, command, "path");
    if (!path) return std::unexpected(path.error());
    auto with = withArgument(call, command);
    if (!with) return std::unexpected(with.error());
    const ScopeEntries scopes = pluginScopes(context.app.permissions.table, "opener", call.grants);
    if (auto allowed = checkOpenPath(scopes.allow, scopes.deny, *path, *with); !allowed) return allowed;
    if (*with) return std::unexpected("opening with a named program is not supported on this platform");
    openLater(call, context, *path);
    return {};
}

// Each folder's items in turn; the call is answered once the file manager has answered for all
// of them, or with the first refusal. The event loop keeps running meanwhile.
struct PendingReveal {
    RevealGroups groups;
    std::size_t next = 0;
    Platform* platform = nullptr;
    Responder responder;
};

void revealNext(std::shared_ptr<PendingReveal> pending) {
    if (pending->next == pending->groups.size()) {
        pending->responder.succeed(nullptr);
        return;
    }
    const auto& [folder, items] = pending->groups[pending->next++];
    Platform& platform = *pending->platform;
    platform.revealItemsInFolderAsync(folder, items, [pending](std::expected<void, std::string> shown) {
        if (!shown) pending->responder.fail(std::move(shown.error()));
        else revealNext(pending);
    });
}

// Answers the call itself (now or later); an error before anything is shown is returned.
Result revealItems(CommandCall& call, PluginContext& context) {
    constexpr std::string_view command = "plugin:opener|reveal_item_in_dir";
    auto value = argumentValue(call.arguments, command, "paths");
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_array())
        return std::unexpected(invalidArgsMessage(command, "paths", invalidTypeDetail(**value, "a sequence")));
    std::vector<std::string> paths;
    for (const nlohmann::json& item : **value) {
        if (!item.is_string())
            return std::unexpected(invalidArgsMessage(command, "paths", invalidTypeDetail(item, "a string")));
        paths.push_back(item.get<std::string>());
    }
    auto groups = groupByParent(paths);
    if (!groups) return std::unexpected(groups.error());
    auto pending = std::make_shared<PendingReveal>();
    pending->groups = std::move(*groups);
    pending->platform = &context.platform;
    pending->responder = call.responder.defer();
    revealNext(std::move(pending));
    return {};
}

}  // namespace

std::vector<std::string_view> ExternalOpener::initializationScripts() const {
    if (!options_.interceptLinks) return {};
    return {scripts::openerLinkInterception()};
}

bool ExternalOpener::handle(std::string_view command, CommandCall& call, PluginContext& context) {
    Result result;
    if (command == "open_url") result = openUrl(call, context);
    else if (command == "open_path") result = openPath(call, context);
    else if (command == "reveal_item_in_dir") result = revealItems(call, context);
    else return false;
    if (!result) call.responder.fail(std::move(result.error()));
    else if (!call.responder.answered()) call.responder.succeed(nullptr);  // a deferred answer comes later
    return true;
}

}  // namespace wvs
