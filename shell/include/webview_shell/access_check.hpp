#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "webview_shell/command_call.hpp"
#include "webview_shell/grant_list.hpp"
#include "webview_shell/permissions.hpp"

namespace wvs {

// The bridge's own command for fetching the data of a streamed channel. Never refused: it only
// hands out data that an already admitted call produced.
inline constexpr std::string_view kFetchChannelDataCommand = "plugin:__wvs|fetch_channel_data";

// One call as the access check sees it. Everything here comes from the shell and the engine,
// never from what the page wrote.
struct AccessRequest {
    std::string_view command;       // full bridge name, as sent
    std::string_view windowLabel;
    std::string_view webviewLabel;
    bool local = false;             // the calling document is exactly the program's own origin
    std::string_view address;       // the calling document's address or origin; read for remote grants
};

// Decides one bridge call against the table. Yields the grants that cover the caller (empty for a
// command that needs none) or the refusal text "Command <name> not allowed by ACL".
//
// Order: the channel-data fetch always passes; an own command (no "plugin:" prefix) from a local
// page passes without a grant unless the table has an own-command manifest; otherwise any deny
// entry under the exact name refuses, whoever calls, and the call needs at least one allow grant
// whose origin fits and whose web-view patterns match the web view's label or, failing that,
// whose window patterns match the window's label.
std::expected<GrantList, std::string> checkAccess(const PermissionTable& table, const AccessRequest& request);

// The same for a caller as the bridge records it in a CommandCall.
std::expected<GrantList, std::string> checkAccess(const PermissionTable& table, std::string_view command,
                                                  const CallerInfo& caller);

// Remote grants carry a URL pattern. Only a subset of URL-pattern syntax is understood: the
// address is parsed and serialised (lower-case scheme and host, "/" for an empty path), then the
// pattern must match it whole, "*" standing for any run of characters and every other character
// for itself (Glob's stars-only syntax: a character is a UTF-8 code point, a byte outside a
// well-formed sequence one of its own). Named groups, regular-expression groups and modifiers are
// not supported and only match themselves literally. An address that does not parse (an opaque
// "null") matches nothing.
bool urlPatternMatches(std::string_view pattern, std::string_view address);

// The scope entries a plug-in applies to one admitted call: first those of the command scopes its
// grants name (each scope once), then its global scope under its own plug-in name.
struct ScopeEntries {
    std::vector<const ScopeValue*> allow;
    std::vector<const ScopeValue*> deny;
};
ScopeEntries pluginScopes(const PermissionTable& table, std::string_view plugin,
                          std::span<const CommandGrant* const> grants);

}  // namespace wvs
