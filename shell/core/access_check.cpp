/*
 * Decides whether a caller may run a command and, if so, which grants admit it. checkAccess
 * returns pointers to those grants, and pluginScopes turns such a list into the allow and deny
 * values that apply to a plug-in. Both results point into the permission table, so the table must
 * outlive them and stay unchanged while they are used.
 */
#include "webview_shell/access_check.hpp"

#include <algorithm>

#include "webview_shell/bridge_messages.hpp"
#include "webview_shell/glob.hpp"
#include "webview_shell/url.hpp"

namespace wvs {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

bool anyMatches(const std::vector<Glob>& patterns, std::string_view label) {
    return std::ranges::any_of(patterns, [&](const Glob& glob) { return glob.matches(label); });
}

// Local grants and remote grants never stand in for each other: a local caller is not matched
// against URL patterns, even if its address would fit one.
bool originFits(const GrantOrigin& origin, const AccessRequest& request) {
    if (std::holds_alternative<LocalOrigin>(origin)) return request.local;
    return !request.local && urlPatternMatches(std::get<RemoteOrigin>(origin).urlPattern, request.address);
}

void appendScope(ScopeEntries& out, const ResolvedScope& scope) {
    for (const auto& value : scope.allow) out.allow.push_back(&value);
    for (const auto& value : scope.deny) out.deny.push_back(&value);
}

}  // namespace

// The address is parsed and serialised again before matching, so patterns must be written for the
// serialised form. An address or pattern that does not parse matches nothing.
bool urlPatternMatches(std::string_view pattern, std::string_view address) {
    auto url = Url::parse(address);
    if (!url) return false;
    const auto glob = Glob::parse(pattern, Glob::Syntax::StarsOnly);
    return glob && glob->matches(url->serialize());
}

std::expected<GrantList, std::string> checkAccess(const PermissionTable& table, const AccessRequest& request) {
    const std::string_view command = request.command;
    if (command == kFetchChannelDataCommand) return GrantList{};

    const bool ownCommand = !command.starts_with(kPluginPrefix);
    // Success with an empty list means allowed without any grant. A remote caller does not get
    // this shortcut and needs an explicit grant even for the program's own commands.
    if (ownCommand && request.local && !table.hasOwnCommandManifest) return GrantList{};

    // Most tables deny nothing; skip hashing the name for them.
    if (!table.denied.empty() && table.denied.contains(command)) return std::unexpected(notAllowedMessage(command));

    // Denials were settled above, so a denied command is refused even when a grant would fit.
    GrantList grants;
    if (auto entry = table.allowed.find(command); entry != table.allowed.end()) {
        for (const CommandGrant& grant : entry->second) {
            if (!originFits(grant.origin, request)) continue;
            // One matching label is enough, either the web view's or the window's. All fitting
            // grants are kept, since each may carry its own scope.
            if (anyMatches(grant.webviews, request.webviewLabel) || anyMatches(grant.windows, request.windowLabel))
                grants.push_back(&grant);
        }
    }
    if (grants.empty()) return std::unexpected(notAllowedMessage(command));
    return grants;
}

std::expected<GrantList, std::string> checkAccess(const PermissionTable& table, std::string_view command,
                                                  const CallerInfo& caller) {
    return checkAccess(table, AccessRequest{
                                  .command = command,
                                  .windowLabel = caller.windowLabel,
                                  .webviewLabel = caller.webviewLabel,
                                  .local = caller.local,
                                  .address = caller.origin,
                              });
}

ScopeEntries pluginScopes(const PermissionTable& table, std::string_view plugin,
                          std::span<const CommandGrant* const> grants) {
    ScopeEntries out;
    std::vector<std::uint64_t> seen;
    for (const CommandGrant* grant : grants) {
        // Several grants can share a scope id. With ids 7, 7 and 9, the values of 7 are added
        // once, then those of 9.
        if (!grant || !grant->scopeId || std::ranges::find(seen, *grant->scopeId) != seen.end()) continue;
        seen.push_back(*grant->scopeId);
        if (auto scope = table.commandScopes.find(*grant->scopeId); scope != table.commandScopes.end())
            appendScope(out, scope->second);
    }
    // Global values for the plug-in are added even when the grant list is empty.
    if (auto global = table.globalScopes.find(plugin); global != table.globalScopes.end())
        appendScope(out, global->second);
    return out;
}

}  // namespace wvs
